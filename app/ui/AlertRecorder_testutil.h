// Answers every alert box that shows while it lives with its first button,
// and keeps each alert's title, text and icon in order (for tests of the
// dialogs, whose alerts run a modal loop on the GUI thread).
#pragma once

#include <QMessageBox>
#include <QTimer>
#include <string>
#include <vector>

struct SeenAlert {
  std::string title;
  std::string text;
  QMessageBox::Icon icon;
};

class AlertRecorder {
 public:
  // pictureName: when not empty, the first alert's picture is saved under it.
  explicit AlertRecorder(std::string pictureName = "");
  ~AlertRecorder();

  const std::vector<SeenAlert>& Alerts() const { return alerts_; }
  std::vector<std::string> Texts() const;
  void Clear() { alerts_.clear(); }
  // From now on the button with this label is pressed where there is one
  // (the first button otherwise).
  void Answer(std::string label) { answer_ = std::move(label); }

 private:
  void Look();
  QTimer timer_;
  std::string pictureName_;
  std::string answer_;
  std::vector<SeenAlert> alerts_;
};
