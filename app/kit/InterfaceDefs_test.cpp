/*
 * Pins down the numbers behind tints, frame conversion, font sizes and truncation, using values
 * small enough to work out by hand.
 */
#include "app/kit/InterfaceDefs.h"

#include <gtest/gtest.h>

#include <QFontMetrics>

namespace {

TEST(InterfaceDefsTest, TintsDarkenAndLightenTowardsTheEnds) {
  rgb_color panel = ui_color(B_PANEL_BACKGROUND_COLOR);
  EXPECT_EQ(216, panel.red);
  rgb_color darker = tint_color(panel, B_DARKEN_2_TINT);
  EXPECT_EQ(152, darker.red);  // 216 * 0.705
  // Each check from here reads a different channel, so a tint applied to only some of them would
  // show.
  EXPECT_EQ(0, tint_color(panel, B_DARKEN_MAX_TINT).green);
  EXPECT_EQ(255, tint_color(panel, B_LIGHTEN_MAX_TINT).blue);
  EXPECT_EQ(216, tint_color(panel, B_NO_TINT).red);
}

TEST(InterfaceDefsTest, FramesIncludeBothEdges) {
  BRect frame(40, 70, 140, 100);
  QRect rect = ToQRect(frame);
  EXPECT_EQ(QRect(40, 70, 101, 31), rect);
  // Converting back must give the same frame, or a window saved and restored would grow or shrink.
  EXPECT_EQ(frame, ToBRect(rect));
}

TEST(InterfaceDefsTest, PointSizesArePixelSizes) {
  QFont bold = BoldFont(14);
  EXPECT_EQ(14, bold.pixelSize());
  EXPECT_TRUE(bold.bold());
  EXPECT_FALSE(PlainFont(12).bold());
}

TEST(InterfaceDefsTest, TruncationKeepsBothEndsInTheMiddleMode) {
  QFont font = PlainFont(12);
  QString path = "/boot/home/a/very/long/path/that/does/not/fit/into/the/line/file.txt";
  QString cut = TruncateString(path, B_TRUNCATE_MIDDLE, 150, font);
  // The cut text is measured, not compared, because its exact letters depend on the installed
  // font.
  EXPECT_LE(QFontMetrics(font).horizontalAdvance(cut), 150);
  EXPECT_TRUE(cut.startsWith("/boot"));
  EXPECT_TRUE(cut.endsWith("file.txt"));
  EXPECT_EQ("short", TruncateString("short", B_TRUNCATE_MIDDLE, 150, font).toStdString());
}

}  // namespace
