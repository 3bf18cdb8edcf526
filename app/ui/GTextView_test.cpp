/*
 * Checks two text fields in one window: the pixels of their frames with and without the focus, and
 * what Tab does before and after NSVFilter links them. SetUp builds the window and both fields
 * anew for each test, and events are pumped after a focus change so that it has taken effect
 * before pixels are read.
 */
#include "app/ui/GTextView.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include "app/kit/InterfaceDefs.h"
#include "app/ui/EditorView.h"
#include "app/ui/NSVFilter.h"
#include "app/ui/UiTest_testutil.h"

namespace {

class GTextViewTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    window_ = new BWindow(BRect(100, 100, 400, 200), "fields", B_TITLED_WINDOW, 0);
    EditorView* view = new EditorView(window_, "view");
    first_ = new GTextView(view, BRect(10, 10, 200, 30), "first");
    second_ = new GTextView(view, BRect(10, 40, 200, 60), "second");
    window_->Show();
    window_->Activate();
    pump_events();
  }
  QRgb Pixel(GTextView* field, int x, int y) {
    // Renders the viewport into an image of its own, so the result does not depend on what covers
    // the window on the screen.
    return field->viewport()->grab().toImage().pixel(x, y);
  }
  BWindow* window_;
  GTextView* first_;
  GTextView* second_;
};

TEST_F(GTextViewTest, TheFrameIsDrawnAfterTheTextAndFollowsTheFocus) {
  first_->SetText("some text");
  QRect bounds = first_->viewport()->rect();
  rgb_color panel = ui_color(B_PANEL_BACKGROUND_COLOR);
  // The edges are sampled at their middles, away from the corners where lines of different colours
  // meet.
  EXPECT_EQ(ToQColor(tint_color(panel, B_LIGHTEN_2_TINT)).rgb(),
            Pixel(first_, bounds.right(), bounds.bottom() / 2));
  EXPECT_EQ(ToQColor(tint_color(panel, B_LIGHTEN_2_TINT)).rgb(),
            Pixel(first_, bounds.right() / 2, bounds.bottom()));
  EXPECT_EQ(ToQColor(panel).rgb(), Pixel(first_, 0, bounds.bottom() / 2));
  EXPECT_EQ(ToQColor(panel).rgb(), Pixel(first_, bounds.right() / 2, 0));
  second_->MakeFocus(true);
  pump_events();
  // x = 1 is the left side of the inner rectangle. The focus was given to the other field first,
  // so this one shows its unfocused colour.
  EXPECT_EQ(ToQColor(tint_color(panel, B_DARKEN_2_TINT)).rgb(), Pixel(first_, 1, 5));
  first_->MakeFocus(true);
  pump_events();
  if (!first_->hasFocus()) GTEST_SKIP() << "the window does not take the focus here";
  EXPECT_EQ(qRgb(0, 0, 229), Pixel(first_, 1, 5));
  save_test_picture(window_->Widget(), "text_fields");
}

TEST_F(GTextViewTest, WithoutTheFilterTabIsTypedAndWithItTheFocusMoves) {
  QTest::keyClick(first_, Qt::Key_Tab);
  EXPECT_EQ("\t", first_->Text());
  NSVFilter::Link(first_, second_);
  first_->SetText("");
  QTest::keyClick(first_, Qt::Key_Tab);
  // The key goes straight to the first field, even though the Tab before it has moved the focus
  // away.
  QTest::keyClick(first_, Qt::Key_A);
  EXPECT_EQ("a", first_->Text());  // other keys pass
  QTest::keyClick(first_, Qt::Key_Tab);
  EXPECT_EQ("a", first_->Text());
  EXPECT_EQ(second_, window_->Widget()->focusWidget());
}

}  // namespace
