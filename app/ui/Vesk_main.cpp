// Vesk: the windowed application of Tandro Backup.
#include <cstdio>
#include <string>

#include "app/kit/Alert.h"
#include "app/ui/VeskApplication.h"
#include "platform/AppSocketPath.h"

namespace {

// Says in words when the usual runtime folder could not be used, so that the
// user learns why programs of the suite may not find each other.
void ReportRuntimeFolder() {
  std::string folder;
  std::string notice;
  status_t status = get_app_socket_directory(&folder, &notice);
  if (!notice.empty())
    fprintf(stderr, "Vesk: %s\n", notice.c_str());
  else if (status != B_OK)
    fprintf(stderr, "Vesk: the runtime folder cannot be used: %s\n", status_string(status));
}

}  // namespace

int main() {
  VeskApplication app;
  ReportRuntimeFolder();
  switch (app.StartupStatus()) {
    case VeskApplication::Startup::kNoResources:
      (new BAlert("Error", "Fatal: The application resources could not be opened", "OK", nullptr,
                  nullptr, B_STOP_ALERT))
          ->Go();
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
