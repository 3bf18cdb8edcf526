// DRWindow: the disk duplication dialog ("Duplicate"). The user picks the
// raw device; OK opens the running duplication (RunDRWindow) for the
// marked device and closes the dialog, as Cancel does without starting
// anything (and OK too when no device is listed).
#pragma once

#include <functional>
#include <string>

#include "app/ui/DialogWindow.h"

class DRView;

class DRWindow : public DialogWindow {
 public:
  // What OK starts for a device path. Opens a RunDRWindow unless a test
  // sets another.
  typedef std::function<void(const std::string& device)> duplication_starter;
  static void SetDuplicationStarter(duplication_starter starter);

  explicit DRWindow(BRect frame);
  ~DRWindow() override;

  void MessageReceived(BMessage* message) override;

  DRView* View() const { return view_; }

 private:
  void Accept();
  void ReleaseState() override;

  DRView* view_;
};
