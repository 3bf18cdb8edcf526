// VeskWindow: the main window, the hub from which every operation starts.
// Its buttons send messages that open the windows of the operations or
// change a setting; it counts the running backup and restore windows
// ('ABRw' and 'SBRw') and refuses to close while any runs.
#pragma once

#include "app/kit/Window.h"

class AutomateView;
class BWindow;
class VeskView;

class VeskWindow : public BWindow {
 public:
  explicit VeskWindow(BRect frame);
  ~VeskWindow() override;

  void MessageReceived(BMessage* message) override;
  bool QuitRequested() override;

  int32 RunningJobs() const { return runningJobs_; }
  VeskView* View() const { return view_; }

 private:
  void CatalogChosen(BMessage* message);
  void OpenTapeOps();
  void TimeChosen(BMessage* message);
  void ToggleAutomatic();
  void OpenRebuild(BMessage* message);

  BWindow* tapeWindow_ = nullptr;  // the open tape operations window
  int32 runningJobs_ = 0;
  VeskView* view_;
};
