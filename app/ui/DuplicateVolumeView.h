// DuplicateVolumeView: the content of the volume copy dialog (panel
// colour): for the source and the destination each a right-aligned label, a
// button that opens the volume chooser ('DupS', 'DupD') and the line with the
// chosen volume's name ("None selected" at first); the bold check box
// "Verify after copy" ('tVry'); Cancel and the default button OK.
#pragma once

#include "app/ui/EditorView.h"

class QCheckBox;
class QLabel;
class QPushButton;

class DuplicateVolumeView : public EditorView {
 public:
  DuplicateVolumeView(BWindow* window, bool verify);

  void SetSourceName(const char* name);
  void SetDestinationName(const char* name);

  QLabel* SourceLine() const { return source_; }
  QLabel* DestinationLine() const { return destination_; }
  QCheckBox* VerifyBox() const { return verify_; }
  QPushButton* OKButton() const { return ok_; }

 private:
  QLabel* source_;
  QLabel* destination_;
  QCheckBox* verify_;
  QPushButton* ok_;
};
