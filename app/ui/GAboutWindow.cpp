#include "app/ui/GAboutWindow.h"

#include "app/ui/AboutView.h"
#include "platform/AppDefs.h"

GAboutWindow::GAboutWindow(BRect frame)
    : BWindow(frame, "", B_BORDERED_WINDOW, B_NOT_RESIZABLE | B_NOT_ZOOMABLE) {
  WindowTarget self = Target();
  view_ = new AboutView(Widget(), Widget()->width(), Widget()->height(),
                        [self]() { self.PostMessage(B_QUIT_REQUESTED); });
  SetPulseRate(50000);
  // A box without a title bar takes the keyboard when it shows, for Escape.
  Widget()->setFocusProxy(view_);
}

void GAboutWindow::Pulse() { view_->Pulse(); }
