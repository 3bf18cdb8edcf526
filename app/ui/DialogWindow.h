// DialogWindow: a window that releases what it holds (helper threads,
// panels, its stored frame) exactly once, whether it closes itself, is
// asked to quit, or is destroyed.
#pragma once

#include "app/kit/Window.h"

class DialogWindow : public BWindow {
 public:
  using BWindow::BWindow;

  // Releases, then agrees to close.
  bool QuitRequested() override;

 protected:
  // Releases, then quits.
  void Close();
  // Releases unless that was done already. Destructors of derived windows
  // call it, since a base destructor cannot reach their ReleaseState.
  void ReleaseOnce();
  // What the window releases; called once.
  virtual void ReleaseState() = 0;

 private:
  bool released_ = false;
};
