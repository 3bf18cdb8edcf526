// Vesk: the windowed application of Tandro Backup.
#include "app/kit/Alert.h"
#include "app/ui/VeskApplication.h"

int main() {
  VeskApplication app;
  switch (app.StartupStatus()) {
    case VeskApplication::Startup::kNoResources:
      (new BAlert("Error", "Fatal: The application resources could not be opened", "OK", nullptr,
                  nullptr, B_STOP_ALERT))->Go();
      return 0;
    case VeskApplication::Startup::kBootFromCDCancel:
      return 0;
    case VeskApplication::Startup::kAlreadyRunning:
      app.Run();  // hands the running copy the relaunch
      return 0;
    case VeskApplication::Startup::kReady:
      break;
  }
  if (app.CheckSettingsStores() != 0) return 1;
  app.Run();
  return 0;
}
