// GTextView: the editable text field of the editors and the backup dialog.
// A text view that draws its own frame after its text: the right and bottom
// edges lighter than the panel, the top and left edges in the panel colour,
// and inside them a rectangle in the keyboard-navigation colour while the
// view has the focus, else darker than the panel.
#pragma once

#include <QPlainTextEdit>
#include <string>

#include "platform/Rect.h"

class GTextView : public QPlainTextEdit {
 public:
  GTextView(QWidget* parent, BRect frame, const char* name);

  std::string Text() const;
  void SetText(const char* text);
  void MakeFocus(bool focus = true);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
};
