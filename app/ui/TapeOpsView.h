// TapeOpsView: the content of the tape operations window (panel colour):
// the buttons Erase ('Erse'), Rewind (10004) and Retension ('Rten'), each
// with its bold label, the pop-up menu "Drives" of the published tape
// drives (the first one chosen), and a status line that names the
// operation while it runs.
#pragma once

#include "app/ui/EditorView.h"

class QComboBox;
class QLabel;
class QPushButton;

class TapeOpsView : public EditorView {
 public:
  explicit TapeOpsView(BWindow* window);

  // The chosen drive's path; "" when the menu is empty.
  std::string ChosenDrive() const;
  // While an operation runs its buttons are off and the status line says
  // which one (text "" when none runs).
  void ShowRunning(const QString& text);

  QComboBox* DriveMenu() const { return drives_; }
  QPushButton* EraseButton() const { return erase_; }
  QPushButton* RewindButton() const { return rewind_; }
  QPushButton* RetensionButton() const { return retension_; }
  QLabel* StatusLine() const { return status_; }

 private:
  QComboBox* drives_;
  QPushButton* erase_;
  QPushButton* rewind_;
  QPushButton* retension_;
  QLabel* status_;
};
