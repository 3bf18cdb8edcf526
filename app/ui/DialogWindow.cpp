/*
 * Routes closing and quit requests through one guarded release.
 */
#include "app/ui/DialogWindow.h"

bool DialogWindow::QuitRequested() {
  ReleaseOnce();
  return true;
}

void DialogWindow::Close() {
  ReleaseOnce();
  Quit();
}

void DialogWindow::ReleaseOnce() {
  if (released_) return;
  // Set before the call, so a nested close cannot release twice.
  released_ = true;
  ReleaseState();
}
