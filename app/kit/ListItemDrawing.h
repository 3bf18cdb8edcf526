// How the records draw themselves in lists (catalogs, selectors, media,
// volumes and file-list entries all draw alike): a selected item fills its
// frame with the view colour darkened by B_DARKEN_2_TINT, an unselected one
// drawn completely fills it with the view colour, and the text goes in
// black at (left + 4, bottom − 2), its baseline. RecordItemDelegate draws a
// Qt list's items that way.
#pragma once

#include <QPainter>
#include <QStyledItemDelegate>

#include "app/kit/InterfaceDefs.h"

void draw_list_item(QPainter* painter, const QRect& frame, const QString& text, bool selected,
                    bool complete, rgb_color viewColor);

class RecordItemDelegate : public QStyledItemDelegate {
 public:
  explicit RecordItemDelegate(QObject* parent = nullptr,
                              rgb_color viewColor = make_color(255, 255, 255));
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

 private:
  rgb_color viewColor_;
};
