/*
 * Draws rows into a small image and reads single pixels back to check the fill colours and where
 * the text sits, then shows a real list using the delegate.
 */
#include "app/kit/ListItemDrawing.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QListWidget>

#include "app/kit/KitTest_testutil.h"

namespace {

QImage Draw(bool selected, bool complete) {
  QImage image(120, 20, QImage::Format_RGB32);
  // A colour that no fill produces, so an untouched background can be told from a painted one.
  image.fill(QColor(1, 2, 3));
  QPainter painter(&image);
  painter.setFont(PlainFont(12));
  draw_list_item(&painter, QRect(0, 0, 120, 20), "Home", selected, complete,
                 make_color(216, 216, 216));
  return image;
}

bool HasBlackPixelLeftOf(const QImage& image, int x) {
  for (int y = 0; y < image.height(); y++) {
    for (int column = 0; column < x; column++) {
      if (image.pixel(column, y) == qRgb(0, 0, 0)) return true;
    }
  }
  return false;
}

TEST(ListItemDrawingTest, SelectedCompleteAndPartialItemsFillDifferently) {
  // The pixel (110, 2) lies to the right of the short text, so it shows only the background.
  EXPECT_EQ(qRgb(152, 152, 152), Draw(true, false).pixel(110, 2));
  EXPECT_EQ(qRgb(216, 216, 216), Draw(false, true).pixel(110, 2));
  EXPECT_EQ(qRgb(1, 2, 3), Draw(false, false).pixel(110, 2));
  // The text starts 4 pixels in and sits on a baseline 2 above the bottom.
  QImage drawn = Draw(false, true);
  EXPECT_FALSE(HasBlackPixelLeftOf(drawn, 4));
  bool inked = false;
  // The frame's bottom row is 19 and the baseline 17, so row 12 crosses the letters. The threshold
  // of 100 admits smoothed edges but not the 216 fill.
  for (int x = 0; x < 60; x++) inked = inked || qGray(drawn.pixel(x, 12)) < 100;
  EXPECT_TRUE(inked);
  for (int x = 0; x < 120; x++) EXPECT_NE(qRgb(0, 0, 0), drawn.pixel(x, 19));
}

TEST(ListItemDrawingTest, AListDrawsItsItemsThroughTheDelegate) {
  QListWidget list;
  list.setItemDelegate(new RecordItemDelegate(&list));
  list.addItems({"all files", "Home", "Work"});
  list.setCurrentRow(1);
  list.resize(200, 100);
  list.show();
  pump_events();
  save_test_picture(&list, "kit_record_list");
  EXPECT_EQ(3, list.count());
}

}  // namespace
