/*
 * Paints one list row as a background and a line of text, and lets a Qt item view paint its rows
 * the same way through a delegate.
 */
#include "app/kit/ListItemDrawing.h"

#include <QFontMetrics>

void draw_list_item(QPainter* painter, const QRect& frame, const QString& text, bool selected,
                    bool complete, rgb_color viewColor) {
  painter->save();
  if (selected) {
    painter->fillRect(frame, ToQColor(tint_color(viewColor, B_DARKEN_2_TINT)));
  } else if (complete) {
    // An unselected row that is not complete gets no fill, so whatever was painted there before
    // stays visible.
    painter->fillRect(frame, ToQColor(viewColor));
  }
  painter->setPen(Qt::black);
  // The frame's bottom edge is its last row of pixels.
  painter->drawText(QPoint(frame.left() + 4, frame.bottom() - 2), text);
  painter->restore();
}

RecordItemDelegate::RecordItemDelegate(QObject* parent, rgb_color viewColor)
    : QStyledItemDelegate(parent), viewColor_(viewColor) {}

void RecordItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const {
  painter->setFont(option.font);
  // complete is passed as true because the base class's paint is not called, so nothing else here
  // would fill an unselected row.
  draw_list_item(painter, option.rect, index.data(Qt::DisplayRole).toString(),
                 (option.state & QStyle::State_Selected) != 0, true, viewColor_);
}

QSize RecordItemDelegate::sizeHint(const QStyleOptionViewItem& option,
                                   const QModelIndex& index) const {
  QFontMetrics metrics(option.font);
  // The 8 covers the 4 pixel inset on the left and as much on the right.
  return QSize(metrics.horizontalAdvance(index.data(Qt::DisplayRole).toString()) + 8,
               metrics.height() + 4);
}
