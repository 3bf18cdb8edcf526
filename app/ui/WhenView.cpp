/*
 * Places the schedule controls and gives the menu items and buttons the message codes that
 * WhenWindow acts on. The values themselves are packed and unpacked by WhenWindow through the
 * accessors.
 */
#include "app/ui/WhenView.h"

#include <QPushButton>

#include "app/ui/MarkMenu.h"
#include "app/ui/TabPage.h"
#include "app/ui/TimeControl.h"

namespace {

// The day items' messages, Sunday first.
constexpr uint32 kDayMessages[7] = {'wSun', 'wMon', 'wTue', 'wWen', 'wThr', 'wFri', 'wSat'};

}  // namespace

WhenView::WhenView(BWindow* window) : EditorView(window, "WhenView") {
  days_ = new MarkMenu(this, BRect(40, 42, 84, 62), StringText(kTextDays), false, Target());
  days_->setObjectName("days");
  // The position in the menu is the day number, 0 for Sunday, and WhenWindow turns it into a bit.
  // The day texts must have consecutive ids in the same order.
  for (int i = 0; i < 7; i++) {
    BMessage message(kDayMessages[i]);
    days_->AddItem(StringText(TextId(kTextSunday + i)), &message);
  }
  AddLabel(BRect(90, 42, 400, 62), kTextChooseDays, true, 14);
  time_ = new TimeControl(this, BRect(40, 88, 94, 113));
  amPm_ = new MarkMenu(this, BRect(100, 90, 136, 110), "AM/PM", true, Target());
  amPm_->setObjectName("AM/PM");
  BMessage am('AM g');
  BMessage pm('PM g');
  // AM has to stay item 0 and PM item 1, because WhenWindow selects them by position.
  amPm_->SetMarked(amPm_->AddItem(StringText(kTextAm), &am), true);
  amPm_->AddItem(StringText(kTextPm), &pm);
  AddLabel(BRect(142, 90, 400, 110), kTextChooseTime, true, 14);
  QPushButton* cancel = AddButton(BRect(180, 155, 250, 185), kTextCancel, 'Cncl');
  QPushButton* ok = AddButton(BRect(280, 155, 350, 185), kTextOk, '  OK');
  ok->setDefault(true);
  FollowBottomRight(cancel);
  FollowBottomRight(ok);
}
