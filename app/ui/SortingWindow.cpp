/*
 * Places a borderless-looking notice by the main screen's size and the language, then fills it
 * with one centred label.
 */
#include "app/ui/SortingWindow.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>

#include "app/kit/InterfaceDefs.h"
#include "app/ui/TabPage.h"
#include "settings/StringTable.h"

namespace {

BRect MainScreenNoticeFrame() {
  QScreen* screen = QGuiApplication::primaryScreen();
  // Without a screen the frame is computed for 1024 × 768.
  QRect area = screen != nullptr ? screen->geometry() : QRect(0, 0, 1024, 768);
  return SortingWindow::NoticeFrame(area.width(), area.height(), languageFileUsed);
}

}  // namespace

// On 1024 × 768 with language 0, left is 512 - 150 = 362 and top is 256 - 32 = 224, so the frame
// is (362, 224, 662, 289). Language 1 moves left to 512 - 235 = 277.
BRect SortingWindow::NoticeFrame(int32 screenWidth, int32 screenHeight, int32 language) {
  float width = language == 1 ? 470 : 300;
  float height = 65;
  float left = float(screenWidth / 2) - width / 2;
  float top = float(screenHeight / 3 - int32(height) / 2);
  return BRect(left, top, left + width, top + height);
}

BRect SortingWindow::LineFrame(int32 language) {
  return language == 1 ? BRect(10, 20, 450, 40) : BRect(20, 20, 280, 40);
}

SortingWindow::SortingWindow(TextId stringId)
    : BWindow(MainScreenNoticeFrame(), "", B_BORDERED_WINDOW, B_NOT_RESIZABLE | B_NOT_ZOOMABLE) {
  QWidget* view = Widget();
  view->setAutoFillBackground(true);
  QPalette palette = view->palette();
  palette.setColor(QPalette::Window, ToQColor(ui_color(B_PANEL_BACKGROUND_COLOR)));
  view->setPalette(palette);
  line_ = new QLabel(StringText(stringId), view);
  line_->setObjectName("SortingWindow_Line");
  line_->setAlignment(Qt::AlignCenter);
  line_->setGeometry(ToQRect(LineFrame(languageFileUsed)));
  // Must follow setGeometry, since the fitting measures against the label's width.
  FitLabelText(line_);
}
