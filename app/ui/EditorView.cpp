/*
 * Gives the editors a panel that covers its window, and helpers that place buttons, labels and
 * check boxes in it by fixed frames. Buttons post their message to the window's target, so a view
 * needs no handler of its own for them. Separately, a follower object can keep a widget's place or
 * size relative to the lower right corner of its parent.
 */
#include "app/ui/EditorView.h"

#include <QCheckBox>
#include <QEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>

#include "app/kit/InterfaceDefs.h"
#include "app/ui/TabPage.h"

EditorView::EditorView(BWindow* window, const char* name)
    : QWidget(window->Widget()), target_(window->Target()) {
  setObjectName(name);
  setGeometry(0, 0, window->Widget()->width(), window->Widget()->height());
  setAutoFillBackground(true);
  QPalette colours = palette();
  colours.setColor(QPalette::Window, ToQColor(ui_color(B_PANEL_BACKGROUND_COLOR)));
  setPalette(colours);
  setFont(PlainFont(12));
  // The view is a plain child without a layout, so it learns of the window's new size only by
  // watching its events.
  window->Widget()->installEventFilter(this);
}

bool EditorView::eventFilter(QObject* watched, QEvent* event) {
  // The view fills its window whatever size the window takes.
  if (event->type() == QEvent::Resize && watched == parentWidget()) {
    resize(parentWidget()->size());
  }
  // Never consumes the event, so the window still handles its own resize.
  return false;
}

QPushButton* EditorView::AddButton(BRect frame, TextId textId, uint32 what) {
  QPushButton* button = new QPushButton(StringText(textId), this);
  button->setGeometry(ToQRect(frame));
  QFont font = PlainFont(12);
  // Shrinks the font a pixel at a time until the text leaves 8 pixels free, but not below 9: a
  // button 71 wide takes text up to 63. A longer text stays at 9 and may be cut.
  while (font.pixelSize() > 9 &&
         QFontMetrics(font).horizontalAdvance(button->text()) > button->width() - 8) {
    font.setPixelSize(font.pixelSize() - 1);
  }
  button->setFont(font);
  WindowTarget target = target_;
  // The target is captured by value, so the click does not depend on the local variable.
  connect(button, &QPushButton::clicked, this, [target, what]() { target.PostMessage(what); });
  return button;
}

QLabel* EditorView::AddLabel(BRect frame, TextId textId, bool bold, float size) {
  QLabel* label = new QLabel(StringText(textId), this);
  label->setGeometry(ToQRect(frame));
  label->setFont(bold ? BoldFont(size) : PlainFont(size));
  label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  return label;
}

QCheckBox* EditorView::AddCheckBox(BRect frame, TextId textId, const char* name) {
  QCheckBox* box = new QCheckBox(StringText(textId), this);
  box->setObjectName(name);
  box->setGeometry(ToQRect(frame));
  // The frames were laid out for a narrower face: a long text gets smaller.
  QFont font = PlainFont(12);
  while (font.pixelSize() > 9 &&
         QFontMetrics(font).horizontalAdvance(box->text()) > box->width() - 22) {
    font.setPixelSize(font.pixelSize() - 1);
  }
  box->setFont(font);
  return box;
}

namespace {

// Moves its widget along (or sizes it) when the parent grows or shrinks.
class BottomRightFollower : public QObject {
 public:
  // Being a child of the widget, the follower is deleted with it. The distances are taken once, so
  // the widget needs its final geometry beforehand. In a parent 376 wide, a widget at x 280 gives
  // 96; when the parent grows to 476, it moves to 380.
  BottomRightFollower(QWidget* widget, bool resize)
      : QObject(widget), widget_(widget), resize_(resize) {
    QWidget* parent = widget->parentWidget();
    right_ = parent->width() - (resize ? widget->width() : widget->x());
    bottom_ = parent->height() - (resize ? widget->height() : widget->y());
    parent->installEventFilter(this);
  }
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Resize) {
      QWidget* parent = widget_->parentWidget();
      if (resize_) {
        widget_->resize(parent->width() - right_, parent->height() - bottom_);
      } else {
        widget_->move(parent->width() - right_, parent->height() - bottom_);
      }
    }
    return false;
  }

 private:
  QWidget* widget_;
  bool resize_;
  int right_;
  int bottom_;
};

}  // namespace

void FollowBottomRight(QWidget* widget) {
  // Without a parent there is nothing to follow, and the constructor would dereference null.
  if (widget->parentWidget() != nullptr) new BottomRightFollower(widget, false);
}

void FollowAllSides(QWidget* widget) {
  if (widget->parentWidget() != nullptr) new BottomRightFollower(widget, true);
}
