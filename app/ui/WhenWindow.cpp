/*
 * Translates between the packed schedule value and the controls of a WhenView. The constructor
 * shows the stored value through SetTheTime(), day messages toggle their items, and OK packs the
 * controls with GetTheTime() and posts the result before the window is asked to close.
 */
#include "app/ui/WhenWindow.h"

#include <QAction>

#include "app/ui/MarkMenu.h"
#include "app/ui/TabPage.h"
#include "app/ui/TimeControl.h"
#include "app/ui/WhenView.h"
#include "platform/AppDefs.h"
#include "settings/GPreferences.h"
#include "settings/StringTable.h"

namespace {

constexpr uint32 kOK = '  OK';
constexpr uint32 kCancel = 'Cncl';
constexpr uint32 kTimeChosen = 'TmCh';
// Day i, counted from Sunday, has bit 22 - i: Saturday is i = 6 and so bit 16.
constexpr int32 kSundayBit = 22;

}  // namespace

WhenWindow::WhenWindow(BRect frame, BWindow* target)
    : BWindow(frame, LoadString(kTextWhen), B_TITLED_WINDOW, B_NOT_RESIZABLE | B_NOT_ZOOMABLE),
      target_(target != nullptr ? target->Target() : WindowTarget()) {
  view_ = new WhenView(this);
  int32 when = 0;
  if (gDaemonSettings.FindInt32("When", when) == B_OK) SetTheTime(uint32(when));
  RestoreFrame("WhenWindow");
}

void WhenWindow::MessageReceived(BMessage* message) {
  switch (message->what) {
    case 'wSun':
      ToggleDay(kTextSunday);
      break;
    case 'wMon':
      ToggleDay(kTextMonday);
      break;
    case 'wTue':
      ToggleDay(kTextTuesday);
      break;
    case 'wWen':
      ToggleDay(kTextWednesday);
      break;
    case 'wThr':
      ToggleDay(kTextThursday);
      break;
    case 'wFri':
      ToggleDay(kTextFriday);
      break;
    case 'wSat':
      ToggleDay(kTextSaturday);
      break;
    case 'AM g':
    case 'PM g':
      break;  // the radio menu marks the item itself
    case kOK: {
      BMessage report(kTimeChosen);
      report.AddInt32("time", int32(GetTheTime()));
      target_.PostMessage(&report);
      PostMessage(B_QUIT_REQUESTED);
      break;
    }
    case kCancel:
      PostMessage(B_QUIT_REQUESTED);
      break;
    default:
      BWindow::MessageReceived(message);
      break;
  }
}

// Finds the item by its label, so the text must be the one WhenView gave the item.
void WhenWindow::ToggleDay(TextId textId) {
  MarkMenu* days = view_->DaysMenu();
  QAction* item = days->FindItem(StringText(textId));
  if (item != nullptr) days->SetMarked(item, !item->isChecked());
}

// Day marks are only added: a day already marked stays marked when its bit is 0. The value shows
// exactly only if no day was marked before.
void WhenWindow::SetTheTime(uint32 value) {
  int32 hour = int32((value >> 8) & 0xFF);
  int32 minute = int32(value & 0xFF);
  // A damaged setting is shown in range rather than as an impossible time.
  if (hour > 23) hour = 23;
  MarkMenu* amPm = view_->AmPmMenu();
  amPm->SetMarked(amPm->ItemAt(hour >= 12 ? 1 : 0), true);
  // Hours 0 and 12 both show as 12, told apart by AM and PM; 21 shows as 9 PM.
  int32 clockHour = hour;
  if (hour >= 13) clockHour = hour - 12;
  if (hour == 12 || hour == 0) clockHour = 12;
  view_->Time()->SetHour(clockHour);
  view_->Time()->SetMinute(minute);
  MarkMenu* days = view_->DaysMenu();
  for (int32 i = 0; i < 7; i++) {
    if ((value & (1u << (kSundayBit - i))) != 0) days->SetMarked(days->ItemAt(i), true);
  }
}

uint32 WhenWindow::GetTheTime() const {
  uint32 hour = uint32(view_->Time()->Hour());
  uint32 minute = uint32(view_->Time()->Minute());
  bool am = view_->AmPmMenu()->MarkedLabel() == StringText(kTextAm);
  // PM puts 12 into the hour byte, and a clock hour of 12 adds nothing: 12 AM gives 0 and 12 PM
  // gives 12. For 9:05 PM the sum is 5 + 3072 + 2304 = 5381, which is hour 21, minute 5.
  uint32 value = am ? minute : minute + 12 * 256;
  if (hour != 12) value += hour * 256;
  MarkMenu* days = view_->DaysMenu();
  for (int32 i = 0; i < 7; i++) {
    QAction* item = days->ItemAt(i);
    if (item != nullptr && item->isChecked()) value |= 1u << (kSundayBit - i);
  }
  return value;
}

// OK and Cancel both close through here, so the position is kept either way.
bool WhenWindow::QuitRequested() {
  SaveFrame("WhenWindow");
  return true;
}
