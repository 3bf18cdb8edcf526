// EditorView: the content view of the editors' windows: it fills its window
// in the panel colour and places buttons, labels and check boxes at pixel
// frames, each control posting its message to the window.
#pragma once

#include <QWidget>

#include "app/kit/Window.h"
#include "platform/Rect.h"
#include "platform/SupportDefs.h"
#include "settings/TextIds.h"

class QCheckBox;
class QLabel;
class QPushButton;

class EditorView : public QWidget {
 public:
  EditorView(BWindow* window, const char* name);

  QPushButton* AddButton(BRect frame, TextId textId, uint32 what);
  QLabel* AddLabel(BRect frame, TextId textId, bool bold = false, float size = 12.0f);
  QCheckBox* AddCheckBox(BRect frame, TextId textId, const char* name);

  WindowTarget Target() const { return target_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  WindowTarget target_;
};

// Follows the bottom right of a resizable window: keeps the widget's distance
// to its parent's right and bottom edges.
void FollowBottomRight(QWidget* widget);
// Keeps the widget's distances to all four edges of its parent: it grows and
// shrinks with the window.
void FollowAllSides(QWidget* widget);
