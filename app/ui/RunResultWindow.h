// RunResultWindow: the short window that tells, when a backup job the user
// started has ended, what each catalog's run did (files and bytes written,
// the medium's length, warnings, errors, time, the event's name). It does
// not hold anything up: OK or the close button closes it.
#pragma once

#include <string>

#include "app/kit/Window.h"

class QLabel;
class QPushButton;

class RunResultWindow : public BWindow {
 public:
  RunResultWindow(const std::string& title, const std::string& text);

  QLabel* Text() const { return text_; }
  QPushButton* OkButton() const { return ok_; }

 private:
  QLabel* text_;
  QPushButton* ok_;
};
