// TapeOpsWindow: the tape operations window ("Tape operations"). Its
// buttons erase, rewind or retension the tape in the chosen drive. The
// requests run on a helper thread, since an erase takes minutes: the rest of
// Vesk goes on meanwhile, the window shows what runs, and the failures are
// told in alerts when the drive is done. On closing it tells the main
// window ('TpCl') so that the next Tape opens a fresh one.
#pragma once

#include "app/kit/Window.h"

class TapeOpsView;
struct TapeOpReport;

class TapeOpsWindow : public BWindow {
 public:
  // mainWindow: where 'TpCl' goes when the window closes (may be invalid).
  explicit TapeOpsWindow(WindowTarget mainWindow);

  void MessageReceived(BMessage* message) override;
  bool QuitRequested() override;

  TapeOpsView* View() const { return view_; }
  // An operation's requests are with the drive.
  bool Running() const { return running_; }

 private:
  void Start(uint32 operation);
  void Finished(BMessage* message);

  TapeOpsView* view_;
  WindowTarget mainWindow_;
  bool running_ = false;
};
