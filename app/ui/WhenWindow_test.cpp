/*
 * Drives the schedule editor through its own controls and checks the packed value it shows, reads
 * back and reports. A RecordingWindow stands in for the main window where the report itself is
 * examined; the last test uses a real VeskWindow to follow the value into the label and the daemon
 * settings. The time control's clicking, typing, repeating and archiving are tested here as well,
 * inside an open editor.
 */
#include "app/ui/WhenWindow.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QTest>
#include <QTime>

#include "app/ui/EditorTest_testutil.h"
#include "app/ui/MarkMenu.h"
#include "app/ui/TimeControl.h"
#include "app/ui/UiTest_testutil.h"
#include "app/ui/VeskView.h"
#include "app/ui/VeskWindow.h"
#include "app/ui/WhenView.h"
#include "settings/GPreferences.h"

namespace {

// Packs a value the way WhenWindow does: Monday at 21:05 is 0x200000 | 0x1500 | 0x05 = 0x201505.
// Nothing is masked, so an hour above 255 would run into the day bits.
uint32 When(uint32 days, uint32 hour, uint32 minute) { return days | (hour << 8) | minute; }
constexpr uint32 kSunday = 1u << 22, kMonday = 1u << 21, kWednesday = 1u << 19, kFriday = 1u << 17,
                 kSaturday = 1u << 16;

class WhenWindowTest : public UiTest {
 protected:
  // The stores are bound before any editor opens, because the WhenWindow constructor already reads
  // gDaemonSettings and restores its frame.
  void SetUp() override {
    UiTest::SetUp();
    BindStores();
    receiver_ = new RecordingWindow();
  }
  // A test that wants a stored schedule must add "When" before calling this, since the value is
  // read only during construction.
  WhenWindow* Open() {
    WhenWindow* window = new WhenWindow(BRect(120, 80, 500, 290), receiver_);
    window->Show();
    return window;
  }
  RecordingWindow* receiver_;
};

// Covers both hours that show as 12, the last minute of the day, no days and all days. Each value
// must survive the way through the controls and back unchanged.
TEST_F(WhenWindowTest, ValuesShowOnTheTwelveHourClockAndReadBackTheSame) {
  struct Case {
    uint32 value;
    int32 clockHour;
    const char* amPm;
    std::vector<int> days;  // marked items, Sunday 0
  } cases[] = {
      {When(kMonday, 0, 30), 12, "AM", {1}},
      {When(kMonday, 12, 0), 12, "PM", {1}},
      {When(kSunday | kSaturday, 23, 59), 11, "PM", {0, 6}},
      {When(kMonday | kWednesday | kFriday, 21, 5), 9, "PM", {1, 3, 5}},
      {When(0, 7, 15), 7, "AM", {}},
      {When(0x7Fu << 16, 13, 1), 1, "PM", {0, 1, 2, 3, 4, 5, 6}},
  };
  for (const Case& c : cases) {
    // Every case gets a new window, because SetTheTime() does not clear the day marks of an
    // earlier value.
    WhenWindow* window = Open();
    window->SetTheTime(c.value);
    WhenView* view = window->View();
    EXPECT_EQ(c.clockHour, view->Time()->Hour()) << c.value;
    EXPECT_EQ(int32(c.value & 0xFF), view->Time()->Minute());
    EXPECT_EQ(c.amPm, view->AmPmMenu()->MarkedLabel().toStdString());
    std::vector<int> marked;
    for (int i = 0; i < 7; i++) {
      if (view->DaysMenu()->ItemAt(i)->isChecked()) marked.push_back(i);
    }
    EXPECT_EQ(c.days, marked);
    EXPECT_EQ(c.value, window->GetTheTime());
    window->Quit();
    pump_events();
  }
}

// Hour 255 is cut to 23 and shows as 11 PM, and minute 255 shows as 59. Reading back gives the
// value in range, not the stored one, while the day bit is untouched.
TEST_F(WhenWindowTest, ADamagedValueShowsInRange) {
  gDaemonSettings.AddInt32("When", int32(When(kMonday, 0xFF, 0xFF)));
  WhenWindow* window = Open();
  EXPECT_EQ(11, window->View()->Time()->Hour());
  EXPECT_EQ(59, window->View()->Time()->Minute());
  EXPECT_EQ("PM", window->View()->AmPmMenu()->MarkedLabel().toStdString());
  EXPECT_EQ(When(kMonday, 23, 59), window->GetTheTime());
}

// Follows one edit from the stored Monday 21:05 to the reported Sunday 0:05, then checks that OK
// also closes the window and keeps its frame.
TEST_F(WhenWindowTest, ItOpensWithTheStoredScheduleAndOkReportsTheChoice) {
  gDaemonSettings.AddInt32("When", int32(When(kMonday, 21, 5)));
  WhenWindow* window = Open();
  EXPECT_EQ("When", window->Title());
  WhenView* view = window->View();
  EXPECT_EQ(9, view->Time()->Hour());
  EXPECT_EQ(QRect(40, 88, 55, 26), view->Time()->geometry());
  save_test_picture(window->Widget(), "when_window");
  // Twelve in the morning is hour 0.
  view->Time()->SetHour(12);
  view->AmPmMenu()->Choose(0);
  view->DaysMenu()->Choose(0);  // Sunday on
  view->DaysMenu()->Choose(1);  // Monday off
  // The day codes are handled in MessageReceived(), so the events must run before the marks can be
  // checked.
  pump_events();
  EXPECT_TRUE(view->DaysMenu()->ItemAt(0)->isChecked());
  EXPECT_FALSE(view->DaysMenu()->ItemAt(1)->isChecked());
  click_button(window, "OK");
  ASSERT_TRUE(pump_events_until([&]() { return !receiver_->received.empty(); }));
  EXPECT_EQ('TmCh', receiver_->received[0].what);
  int32 time = -1;
  ASSERT_EQ(B_OK, receiver_->received[0].FindInt32("time", &time));
  // The minute was never edited, so the 5 comes from the stored value; 12 AM packs as hour 0,
  // which gives 0x400005.
  EXPECT_EQ(int32(When(kSunday, 0, 5)), time);
  // The one window left is receiver_.
  EXPECT_TRUE(pump_events_until([&]() { return BWindow::CountWindows() == 1; }));
  BRect frame;
  EXPECT_EQ(B_OK, gWindSettings.FindRect("WhenWindow", frame));
}

// Waits until the editor has closed before looking at the receiver, so that a report sent on the
// way out would have had its chance to arrive.
TEST_F(WhenWindowTest, CancelReportsNothing) {
  WhenWindow* window = Open();
  click_button(window, "Cancel");
  EXPECT_TRUE(pump_events_until([&]() { return BWindow::CountWindows() == 1; }));
  EXPECT_TRUE(receiver_->received.empty());
}

// The click positions choose the part: x 50 is the arrows, with y 6 for up and y 18 for down,
// while x 10 selects the hour and x 30 the minute.
TEST_F(WhenWindowTest, TheArrowsStepTheSelectedFieldAndWrap) {
  WhenWindow* window = Open();
  TimeControl* control = window->View()->Time();
  EXPECT_EQ(12, control->Hour());
  EXPECT_TRUE(control->HourSelected());
  QTest::mouseClick(control, Qt::LeftButton, Qt::NoModifier, QPoint(50, 6));
  EXPECT_EQ(1, control->Hour());  // 12 steps up to 1
  QTest::mouseClick(control, Qt::LeftButton, Qt::NoModifier, QPoint(50, 18));
  EXPECT_EQ(12, control->Hour());
  QTest::mouseClick(control, Qt::LeftButton, Qt::NoModifier, QPoint(30, 10));
  EXPECT_FALSE(control->HourSelected());
  control->SetMinute(59);
  QTest::mouseClick(control, Qt::LeftButton, Qt::NoModifier, QPoint(50, 6));
  // Wrapping from 59 to 0 does not carry into the hour, which stays at 12.
  EXPECT_EQ(0, control->Minute());
  EXPECT_EQ(12, control->Hour());
  QTest::mouseClick(control, Qt::LeftButton, Qt::NoModifier, QPoint(50, 18));
  EXPECT_EQ(59, control->Minute());
  QTest::mouseClick(control, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
  EXPECT_TRUE(control->HourSelected());
}

// A digit that cannot begin a longer number completes its field. In "905" the 9 is settled as the
// hour at once, so 0 and 5 go to the minute; in "7u" the Up key therefore steps the minute from 0
// to 1, and in "3d" Down wraps it to 59.
TEST_F(WhenWindowTest, TheHourAndTheMinuteCanBeTyped) {
  struct Case {
    const char* keys;  // digits, and u/d for Up/Down, l/r for Left/Right, t for Tab
    int32 hour;
    int32 minute;
    bool hourSelected;
  } cases[] = {
      {"9", 9, 0, false},  // no second digit makes 9 an hour: on to the minutes
      {"905", 9, 5, false},  {"1130", 11, 30, false}, {"12", 12, 0, false},
      {"1", 1, 0, true},                          // 10, 11 or 12 may follow
      {"13", 3, 0, false},                        // 13 is no hour: 3
      {"08", 8, 0, false},   {"0", 12, 0, true},  // 0 waits for its second digit
      {"7r75", 7, 5, false},                      // 75 is no minute: 5
      {"7u", 7, 1, false},   {"7l", 7, 0, true},      {"t45", 12, 45, false},
      {"3d", 3, 59, false},  {"1t", 1, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    WhenWindow* window = Open();
    TimeControl* control = window->View()->Time();
    control->setFocus();
    for (const char* key = c.keys; *key != '\0'; key++) {
      switch (*key) {
        case 'u':
          QTest::keyClick(control, Qt::Key_Up);
          break;
        case 'd':
          QTest::keyClick(control, Qt::Key_Down);
          break;
        case 'l':
          QTest::keyClick(control, Qt::Key_Left);
          break;
        case 'r':
          QTest::keyClick(control, Qt::Key_Right);
          break;
        case 't':
          QTest::keyClick(control, Qt::Key_Tab);
          break;
        default:
          QTest::keyClick(control, *key);
          break;
      }
    }
    EXPECT_EQ(c.hour, control->Hour());
    EXPECT_EQ(c.minute, control->Minute());
    EXPECT_EQ(c.hourSelected, control->HourSelected());
    if (std::string(c.keys) == "905") save_test_picture(window->Widget(), "when_window_typed");
    window->Quit();
    pump_events();
  }
}

// Steps the repeat by hand with FireRepeat() instead of waiting for real time, and reads the next
// wait from PendingDelay(). The press steps at once, the first firing changes nothing, and each
// later one steps by one: the hour goes 1, 2, 2, 3, 4, 5.
TEST_F(WhenWindowTest, HoldingAnArrowRepeatsAfterTwoWaitsAtTheFieldsRate) {
  WhenWindow* window = Open();
  TimeControl* control = window->View()->Time();
  // Starting at 1 keeps the four steps clear of the wrap after 12, so that start + i holds.
  control->SetHour(1);
  struct Case {
    QPoint field;
    // In microseconds: a held arrow steps the hour every 0.2 seconds and the minute every 0.05.
    bigtime_t rate;
  } cases[] = {{QPoint(10, 10), 200000}, {QPoint(30, 10), 50000}};
  for (const Case& c : cases) {
    QTest::mouseClick(control, Qt::LeftButton, Qt::NoModifier, c.field);
    int32 start = control->HourSelected() ? control->Hour() : control->Minute();
    auto value = [&]() { return control->HourSelected() ? control->Hour() : control->Minute(); };
    QTest::mousePress(control, Qt::LeftButton, Qt::NoModifier, QPoint(50, 6));
    EXPECT_EQ(start + 1, value());
    EXPECT_EQ(200000, control->PendingDelay());
    control->FireRepeat();  // the first wait: held, so one more
    EXPECT_EQ(start + 1, value());
    EXPECT_EQ(200000, control->PendingDelay());
    for (int i = 2; i <= 4; i++) {
      control->FireRepeat();
      EXPECT_EQ(start + i, value());
      EXPECT_EQ(c.rate, control->PendingDelay());
    }
    QTest::mouseRelease(control, Qt::LeftButton, Qt::NoModifier, QPoint(50, 6));
    // A firing that comes after the release must neither step the value nor plan another one.
    control->FireRepeat();
    EXPECT_EQ(start + 4, value());
    EXPECT_EQ(0, control->PendingDelay());
  }
}

// A copy made from the archive shows the untouched control's 12:00, and an archive naming another
// class yields null.
TEST_F(WhenWindowTest, TheArchiveNamesTheClassAndOnlyThatClassInstantiates) {
  WhenWindow* window = Open();
  BMessage archive;
  ASSERT_EQ(B_OK, window->View()->Time()->Archive(&archive));
  std::unique_ptr<TimeControl> copy(TimeControl::Instantiate(&archive));
  ASSERT_NE(nullptr, copy);
  EXPECT_EQ(12, copy->Hour());
  EXPECT_EQ(0, copy->Minute());
  BMessage other;
  other.AddString("class", "BView");
  EXPECT_EQ(nullptr, TimeControl::Instantiate(&other));
}

// Runs the whole round trip: the second button on the tab at index 1 opens the editor, and OK
// sends the value to the main window, which shows and stores it.
TEST_F(WhenWindowTest, TheAutomateTabsWhenOpensTheEditorAndShowsItsAnswer) {
  VeskWindow* main = new VeskWindow(BRect(100, 80, 550, 400));
  main->Show();
  QList<QPushButton*> automate = main->View()->widget(1)->findChildren<QPushButton*>();
  ASSERT_EQ(2, automate.size());
  ASSERT_TRUE(automate[1]->isEnabled());
  automate[1]->click();
  WhenWindow* editor = nullptr;
  ASSERT_TRUE(pump_events_until([&]() {
    for (int32 i = 0; i < BWindow::CountWindows(); i++) {
      // The assignment runs for each window looked at, so editor is null again after any that does
      // not match and is set only when the search succeeds.
      if ((editor = dynamic_cast<WhenWindow*>(BWindow::WindowAt(i)))) return true;
    }
    return false;
  }));
  EXPECT_EQ(BRect(120, 80, 500, 290), editor->Frame());
  editor->SetTheTime(When(kSunday | kSaturday, 12, 0));
  click_button(editor, "OK");
  QLabel* label = main->Widget()->findChild<QLabel*>("AutomateView_When");
  // The label changes only once the main window has handled the report, so waiting for it also
  // makes the stored value ready to check.
  ASSERT_TRUE(pump_events_until([&]() {
    return label->text().endsWith(QString::fromUtf8("\xE2\x80\x94 Sunday, Saturday"));
  })) << label->text().toStdString();
  // The expected time is formatted with the current locale, so the test does not depend on a
  // 12-hour or 24-hour setting.
  EXPECT_TRUE(label->text().startsWith(QLocale().toString(QTime(12, 0), QLocale::ShortFormat)));
  int32 stored = 0;
  ASSERT_EQ(B_OK, gDaemonSettings.FindInt32("When", stored));
  EXPECT_EQ(int32(When(kSunday | kSaturday, 12, 0)), stored);
}

}  // namespace
