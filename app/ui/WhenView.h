// WhenView: the schedule editor's content: the days menu, the time of day
// (a TimeControl and the AM/PM menu), their labels, Cancel and OK.
#pragma once

#include "app/ui/EditorView.h"

class MarkMenu;
class TimeControl;

class WhenView : public EditorView {
 public:
  explicit WhenView(BWindow* window);

  MarkMenu* DaysMenu() const { return days_; }
  MarkMenu* AmPmMenu() const { return amPm_; }
  TimeControl* Time() const { return time_; }

 private:
  MarkMenu* days_;
  MarkMenu* amPm_;
  TimeControl* time_;
};
