// TabPage: what the four tabs of the main window share: the view colour
// (220, 255, 220), the background picture (the 'JPEG' resource 0 "main")
// drawn at the top left, and the way buttons, labels and check boxes are
// placed at pixel frames. Labels are drawn without a background of their
// own, so that they show the part of the picture that lies under them.
// Each control posts its message through the page's sender.
#pragma once

#include <QImage>
#include <QWidget>
#include <functional>

#include "platform/Rect.h"
#include "platform/SupportDefs.h"
#include "settings/TextIds.h"

class QCheckBox;
class QLabel;
class QPushButton;

class TabPage : public QWidget {
 public:
  typedef std::function<void(uint32 what)> sender_func;

  TabPage(const char* name, sender_func sender);

  QPushButton* AddButton(BRect frame, TextId textId, uint32 what, bool enabled);
  QLabel* AddLabel(BRect frame, const QString& text, const char* name = nullptr);
  QCheckBox* AddCheckBox(BRect frame, TextId textId, uint32 what, const char* name);

  // The picture, decoded once from the application's resources; null when
  // the resource is missing or not a picture.
  static const QImage& BackgroundPicture();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void Send(uint32 what) const;

 private:
  sender_func sender_;
};

// Sets the label's bold 14-point font, smaller where its text would not
// fit its frame.
void FitLabelText(QLabel* label);

// The text of a string-table entry as a QString ("" when missing).
QString StringText(TextId id);
