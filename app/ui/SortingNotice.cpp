/*
 * Pairs a raw window pointer with a WindowTarget that tells whether the window still exists.
 */
#include "app/ui/SortingNotice.h"

#include "app/ui/SortingWindow.h"

void SortingNotice::Show(TextId stringId) {
  Close();
  window_ = new SortingWindow(stringId);
  target_ = window_->Target();
  window_->Show();
}

void SortingNotice::Close() {
  // window_ may dangle after the notice closed itself, so target_ decides.
  if (window_ != nullptr && target_.IsValid()) window_->Quit();
  window_ = nullptr;
  target_ = WindowTarget();
}

SortingWindow* SortingNotice::Window() const { return target_.IsValid() ? window_ : nullptr; }
