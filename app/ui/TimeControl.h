// TimeControl: a small view for a time of day on a 12-hour clock: an hour
// field (1-12), a ":" and a minute field (0-59), one of the two selected,
// and up and down arrows that step the selected field, repeating while the
// mouse button is held inside the control (first after 0.4 s, then 5 times
// a second for hours and 20 times for minutes). The keyboard sets it too:
// digits are typed into the selected field (two for a field, the hours then
// go on to the minutes), Up and Down step it, Left, Right, ":" and Tab
// choose the field.
#pragma once

#include <QTimer>
#include <QWidget>

#include "platform/Rect.h"
#include "platform/SupportDefs.h"

class BMessage;

class TimeControl : public QWidget {
 public:
  TimeControl(QWidget* parent, BRect frame);

  int32 Hour() const { return hour_; }
  int32 Minute() const { return minute_; }
  bool HourSelected() const { return hourSelected_; }
  // Out-of-range values are brought into range (hour 1-12, minute 0-59).
  void SetHour(int32 hour);
  void SetMinute(int32 minute);

  // The archive holds "class" = "TimeControl"; Instantiate takes only such
  // archives and gives a control with hour 12, minute 0, the hours selected
  // and empty fields.
  status_t Archive(BMessage* into) const;
  static TimeControl* Instantiate(BMessage* archive);

  // The arrow repeat: the wait now pending in microseconds (0 when none),
  // and ending that wait at once (what the timer does when it fires).
  bigtime_t PendingDelay() const { return pendingDelay_; }
  void FireRepeat();

  // What typing a digit does (the key handler).
  void TypeDigit(int digit);

  // What a press at a point of the control does (the mouse handler).
  void MouseDown(QPoint where);
  // The primary button is down and the mouse is inside the control.
  bool MouseDownInView() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool focusNextPrevChild(bool next) override;

 private:
  enum Arrow { kNoArrow, kUpArrow, kDownArrow };

  struct Fields {
    BRect hour;
    BRect minute;
    BRect separator;
  };
  TimeControl(QWidget* parent, BRect frame, const Fields& fields);

  void Step(Arrow arrow);
  void SelectHour(bool hour);
  void Wait(bigtime_t delay);

  BRect hourRect_;
  BRect minuteRect_;
  BRect separatorRect_;
  int32 hour_ = 12;
  int32 minute_ = 0;
  bool hourSelected_ = true;
  QString typed_;  // the digits typed so far into the selected field

  Arrow held_ = kNoArrow;  // the arrow being held
  bool armed_ = false;     // the extra wait before repeating is over
  bool pressed_ = false;   // the primary button is down
  QPoint mouse_;           // where the mouse is, in the control
  bigtime_t pendingDelay_ = 0;
  QTimer repeat_;
};
