/*
 * Drives the about box by hand, pulse by pulse, and compares what its drawing reports with fixed
 * numbers: the title's turn and growth, the scrolling lines, and the return to the start of the
 * cycle. Further tests check the arithmetic that centres a turned title, and that a click or
 * Escape closes the window while another key does not.
 */
#include "app/ui/GAboutWindow.h"

#include <gtest/gtest.h>

#include <QTest>

#include "app/ui/AboutView.h"
#include "app/ui/UiTest_testutil.h"
#include "app/ui/VeskApplication.h"

namespace {

class AboutTest : public UiTest {};

TEST_F(AboutTest, TheTitleSpinsLevelInSeventeenPulsesThenTheLinesScroll) {
  GAboutWindow* window = new GAboutWindow(VeskApplication::AboutFrame(1024, 768));
  // The box is 460 wide and centred across the screen: (1024 - 460) / 2 = 282.
  EXPECT_EQ(BRect(282, 156, 742, 356), window->Frame());
  // The constructor sets a rate of its own; timed pulses between the calls below would upset the
  // counts.
  window->SetPulseRate(0);  // the test gives the pulses itself
  window->Show();
  AboutView* view = window->View();
  const DrawingView& drawing = view->Drawing();

  window->Pulse();
  EXPECT_EQ(340, drawing.DrawnAngle());
  EXPECT_EQ(1, drawing.DrawnSize());
  for (int pulse = 2; pulse <= 17; pulse++) {
    window->Pulse();
    if (pulse == 12) {
      pump_events();
      save_test_picture(window->Widget(), "about_box_spinning");
    }
  }
  // Angle and TitleSize are already set for the next drawing, while DrawnAngle and DrawnSize tell
  // what the last pulse drew. That is why level is reached here but drawn one pulse later.
  EXPECT_EQ(0, drawing.Angle());
  EXPECT_EQ(69, drawing.TitleSize());
  EXPECT_FALSE(drawing.Scrolling());
  window->Pulse();  // the 18th draws it level and starts the lines
  EXPECT_EQ(0, drawing.DrawnAngle());
  EXPECT_EQ(69, drawing.DrawnSize());
  EXPECT_TRUE(drawing.Scrolling());
  // At its full size the title keeps inside the box.
  EXPECT_LE(drawing.DrawnTitleWidth(), 460 - 2 * DrawingView::kTitleMargin);
  EXPECT_GT(drawing.DrawnTitleWidth(), 460 / 2);
  float right = 460;
  // Both lines have moved 4 to the left by now: 460 - 4 = 456 and 460 + 55 - 4 = 511.
  EXPECT_EQ(right - 4, drawing.FirstLineX());
  EXPECT_EQ(right + 55 - 4, drawing.SecondLineX());
  for (int pulse = 0; pulse < 40; pulse++) window->Pulse();
  pump_events();
  save_test_picture(window->Widget(), "about_box");

  // Until the first line has left the view; then a new cycle starts at size 0.
  int guard = 0;
  while (drawing.Scrolling() && guard++ < 2000) window->Pulse();
  // Also fails when the guard ended the loop, so lines that never leave the view cannot hang the
  // test.
  EXPECT_FALSE(drawing.Scrolling());
  EXPECT_EQ(340, drawing.Angle());
  EXPECT_EQ(0, drawing.TitleSize());
  EXPECT_EQ(right, drawing.FirstLineX());
  EXPECT_EQ(right + 28, drawing.SecondLineX());
}

TEST_F(AboutTest, ATurnedTitleStartsWhereItsMiddleStaysOnTheCentre) {
  float x, y;
  DrawingView::TitleStart(100, 50, 40, 10, 2, 0, &x, &y);
  // Half the width of 40 left of the centre gives 100 - 20 = 80, and the baseline is 50 + (10 - 2)
  // / 2 = 54.
  EXPECT_FLOAT_EQ(80, x);
  EXPECT_FLOAT_EQ(54, y);
  // A quarter turn the text's way: the start moves below the centre.
  DrawingView::TitleStart(100, 50, 40, 0, 0, 90, &x, &y);
  EXPECT_NEAR(100, x, 1e-3);
  EXPECT_NEAR(70, y, 1e-3);
}

TEST_F(AboutTest, AClickClosesTheWindow) {
  GAboutWindow* window = new GAboutWindow(BRect(100, 100, 560, 300));
  window->Show();
  window->Pulse();
  QTest::mouseClick(window->View(), Qt::LeftButton, Qt::NoModifier, QPoint(20, 20));
  // The click only posts the quit request, so the window is gone after its events have been
  // handled.
  ASSERT_TRUE(pump_events_until([&]() { return BWindow::CountWindows() == 0; }));
}

TEST_F(AboutTest, EscapeClosesTheWindowAndOtherKeysDoNot) {
  GAboutWindow* window = new GAboutWindow(BRect(100, 100, 560, 300));
  window->Show();
  window->Pulse();
  QTest::keyClick(window->View(), Qt::Key_A);
  pump_events();
  // Counted after the events ran, so a quit request posted by the A key would show.
  EXPECT_EQ(1, BWindow::CountWindows());
  QTest::keyClick(window->View(), Qt::Key_Escape);
  ASSERT_TRUE(pump_events_until([&]() { return BWindow::CountWindows() == 0; }));
}

}  // namespace
