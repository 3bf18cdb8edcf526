// GAboutWindow: the borderless, animated about box, 20 pulses a second.
#pragma once

#include "app/kit/Window.h"

class AboutView;

class GAboutWindow : public BWindow {
 public:
  explicit GAboutWindow(BRect frame);

  void Pulse() override;
  AboutView* View() const { return view_; }

 private:
  AboutView* view_;
};
