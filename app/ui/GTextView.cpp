/*
 * Draws a text field's frame by hand: Qt's own frame is switched off, and paintEvent puts the
 * lines over the viewport. The colour of the inner rectangle depends on the focus, so both focus
 * handlers ask for a repaint.
 */
#include "app/ui/GTextView.h"

#include <QPainter>

#include "app/kit/InterfaceDefs.h"

namespace {

// The platform's keyboard-navigation colour.
const rgb_color kNavigationColor = {0, 0, 229, 255};

}  // namespace

GTextView::GTextView(QWidget* parent, BRect frame, const char* name) : QPlainTextEdit(parent) {
  setObjectName(name);
  setGeometry(ToQRect(frame));
  setFrameShape(QFrame::NoFrame);
  setFont(PlainFont(12));
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Keeps the text clear of the frame, which takes the outermost pixel and the one inside it.
  document()->setDocumentMargin(3);
}

std::string GTextView::Text() const { return toPlainText().toStdString(); }

void GTextView::SetText(const char* text) {
  // A null text empties the field.
  setPlainText(QString::fromUtf8(text != nullptr ? text : ""));
}

void GTextView::MakeFocus(bool focus) {
  if (focus) {
    setFocus(Qt::OtherFocusReason);
  } else {
    clearFocus();
  }
}

void GTextView::paintEvent(QPaintEvent* event) {
  QPlainTextEdit::paintEvent(event);
  QPainter painter(viewport());
  QRect bounds = viewport()->rect();
  rgb_color panel = ui_color(B_PANEL_BACKGROUND_COLOR);
  int left = bounds.left(), top = bounds.top(), right = bounds.right(), bottom = bounds.bottom();
  painter.setPen(ToQColor(tint_color(panel, B_LIGHTEN_2_TINT)));
  painter.drawLine(right, top, right, bottom);
  painter.drawLine(left, bottom, right, bottom);
  painter.setPen(ToQColor(panel));
  painter.drawLine(left, top, right, top);
  painter.drawLine(left, top, left, bottom);
  painter.setPen(ToQColor(hasFocus() ? kNavigationColor : tint_color(panel, B_DARKEN_2_TINT)));
  painter.setBrush(Qt::NoBrush);
  // A one-pixel pen draws a rectangle one wider and higher than its size. In a viewport 100 wide
  // it covers x from 1 to 98, leaving 0 and 99 to the edge lines.
  painter.drawRect(bounds.adjusted(1, 1, -2, -2));
}

void GTextView::focusInEvent(QFocusEvent* event) {
  QPlainTextEdit::focusInEvent(event);
  // The whole viewport is asked for, since the rectangle runs along all its sides.
  viewport()->update();
}

void GTextView::focusOutEvent(QFocusEvent* event) {
  QPlainTextEdit::focusOutEvent(event);
  viewport()->update();
}
