/*
 * Builds a small window at fixed positions, with wrapped text above an OK button.
 */
#include "app/ui/RunResultWindow.h"

#include <QLabel>
#include <QPushButton>

#include "app/kit/InterfaceDefs.h"
#include "app/ui/TabPage.h"
#include "platform/AppDefs.h"
#include "settings/StringTable.h"

RunResultWindow::RunResultWindow(const std::string& title, const std::string& text)
    : BWindow(BRect(100, 100, 460, 230), title.c_str(), B_TITLED_WINDOW, B_NOT_ZOOMABLE) {
  QWidget* view = Widget();
  // Without auto fill, Qt would not paint the palette's Window colour on a plain child widget.
  view->setAutoFillBackground(true);
  QPalette palette = view->palette();
  palette.setColor(QPalette::Window, ToQColor(ui_color(B_PANEL_BACKGROUND_COLOR)));
  view->setPalette(palette);
  // The label and the button are children of view, so Qt deletes them along with it.
  text_ = new QLabel(QString::fromStdString(text), view);
  text_->setObjectName("result");
  text_->setWordWrap(true);
  text_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  text_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  text_->setGeometry(ToQRect(BRect(15, 10, 345, 90)));
  ok_ = new QPushButton(StringText(kTextOk), view);
  ok_->setObjectName("OK");
  ok_->setGeometry(ToQRect(BRect(270, 95, 345, 120)));
  ok_->setDefault(true);
  // Bound to view, the connection ends when view is destroyed.
  QObject::connect(ok_, &QPushButton::clicked, view, [this]() { PostMessage(B_QUIT_REQUESTED); });
}
