/*
 * Draws an hour and a minute field with two arrows and changes them by mouse and keyboard. The
 * arrow keys and the drawn arrows both end in Step, digits in TypeDigit, and both act on the field
 * that hourSelected_ names. A press on a drawn arrow sets held_ and starts a single-shot timer;
 * each FireRepeat then arms the repeat, steps and waits again, or ends the hold. typed_ carries
 * digits from one key press to the next and is cleared by a step or a choice of field.
 */
#include "app/ui/TimeControl.h"

#include <QKeyEvent>

#include <QMouseEvent>
#include <QPainter>

#include "app/kit/InterfaceDefs.h"
#include "platform/Message.h"

namespace {

const BRect kUpArrowRect(46, 2, 54, 10);
const BRect kDownArrowRect(46, 14, 54, 22);
// Waited twice before the first repeat, once to arm and once more: 200000 + 200000 microseconds
// make 0.4 s.
constexpr bigtime_t kFirstWait = 200000;
constexpr bigtime_t kHourRepeat = 200000;
constexpr bigtime_t kMinuteRepeat = 50000;

// Both edges count as inside, so (46, 2) and (54, 10) both hit the up arrow.
bool Inside(const BRect& rect, QPoint point) {
  return point.x() >= rect.left && point.x() <= rect.right && point.y() >= rect.top &&
         point.y() <= rect.bottom;
}

}  // namespace

// The values follow the order of Fields: hour, minute, separator. On screen the separator (22 to
// 25) lies between the hours (2 to 21) and the minutes (26 to 45).
TimeControl::TimeControl(QWidget* parent, BRect frame)
    : TimeControl(parent, frame,
                  Fields{BRect(2, 2, 21, 21), BRect(26, 2, 45, 21), BRect(22, 2, 25, 21)}) {}

TimeControl::TimeControl(QWidget* parent, BRect frame, const Fields& fields)
    : QWidget(parent),
      hourRect_(fields.hour),
      minuteRect_(fields.minute),
      separatorRect_(fields.separator) {
  setObjectName("TimeControl");
  setGeometry(ToQRect(frame));
  setAutoFillBackground(true);
  QPalette colours = palette();
  colours.setColor(QPalette::Window, ToQColor(ui_color(B_PANEL_BACKGROUND_COLOR)));
  setPalette(colours);
  QFont font = PlainFont(12);
  font.setStyleStrategy(QFont::NoAntialias);
  setFont(font);
  setFocusPolicy(Qt::StrongFocus);
  // Each wait is started anew by Wait, so the delay can differ from one step to the next.
  repeat_.setSingleShot(true);
  connect(&repeat_, &QTimer::timeout, this, [this]() { FireRepeat(); });
}

// Clamps where Step wraps: 13 becomes 12 here, while a step up from 12 gives 1.
void TimeControl::SetHour(int32 hour) {
  hour_ = hour < 1 ? 1 : (hour > 12 ? 12 : hour);
  update();
}

void TimeControl::SetMinute(int32 minute) {
  minute_ = minute < 0 ? 0 : (minute > 59 ? 59 : minute);
  update();
}

status_t TimeControl::Archive(BMessage* into) const {
  if (into == nullptr) return B_BAD_VALUE;
  return into->AddString("class", "TimeControl");
}

// The control has no parent, so the caller has to delete it or give it one. A null archive, a
// missing "class" or another class name gives null.
TimeControl* TimeControl::Instantiate(BMessage* archive) {
  const char* name = nullptr;
  if (archive == nullptr || archive->FindString("class", &name) != B_OK ||
      std::string(name) != "TimeControl") {
    return nullptr;
  }
  return new TimeControl(nullptr, BRect(0, 0, 54, 24), Fields{});
}

void TimeControl::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  QFontMetrics metrics(font());
  const QColor selected(180, 180, 255);
  auto drawField = [&](const BRect& rect, bool isSelected, const QString& text) {
    painter.fillRect(ToQRect(rect), isSelected ? selected : Qt::white);
    painter.setPen(Qt::black);
    // With a bottom edge of 21 and a descent of 3, the baseline is 21 - 4 - 3 = 14.
    int baseline = int(rect.bottom) - 4 - metrics.descent();
    painter.drawText(int(rect.left) + 2, baseline, text);
  };
  // The hour is padded with a blank (" 8"), the minute below with a zero ("05").
  drawField(hourRect_, hourSelected_, QString::asprintf("%2d", int(hour_)));
  drawField(separatorRect_, false, ":");
  drawField(minuteRect_, !hourSelected_, QString::asprintf("%.2d", int(minute_)));

  // The arrows, inverted while held.
  auto drawArrow = [&](const BRect& area, const QPoint(&points)[3], bool inverted) {
    if (inverted) painter.fillRect(ToQRect(area), Qt::black);
    painter.setPen(inverted ? Qt::white : Qt::black);
    painter.setBrush(inverted ? Qt::white : Qt::black);
    painter.drawPolygon(points, 3);
  };
  const QPoint up[3] = {QPoint(48, 8), QPoint(52, 8), QPoint(50, 5)};
  const QPoint down[3] = {QPoint(48, 16), QPoint(52, 16), QPoint(50, 19)};
  drawArrow(kUpArrowRect, up, held_ == kUpArrow);
  drawArrow(kDownArrowRect, down, held_ == kDownArrow);

  // The sunken border around the fields.
  painter.setBrush(Qt::NoBrush);
  painter.setPen(QColor(245, 245, 245));
  painter.drawLine(0, 0, 47, 0);
  painter.drawLine(0, 0, 0, 23);
  painter.setPen(QColor(180, 180, 180));
  painter.drawLine(0, 23, 47, 23);
  painter.drawLine(47, 0, 47, 23);
  painter.setPen(QColor(160, 160, 160));
  // Needs the empty brush set above: with the brush left by drawArrow, this rectangle would be
  // filled and cover the fields.
  painter.drawRect(1, 1, 45, 21);
}

// Each field wraps on its own: 59 minutes step up to 0 without changing the hour. Clearing typed_
// makes the next digit begin a new number.
void TimeControl::Step(Arrow arrow) {
  typed_.clear();
  int32 step = arrow == kUpArrow ? 1 : -1;
  if (hourSelected_) {
    hour_ += step;
    if (hour_ > 12) hour_ = 1;
    if (hour_ < 1) hour_ = 12;
  } else {
    minute_ += step;
    if (minute_ > 59) minute_ = 0;
    if (minute_ < 0) minute_ = 59;
  }
  update();
}

void TimeControl::SelectHour(bool hour) {
  // Cleared even when the field does not change, so that clicking the selected field also starts
  // its number afresh.
  typed_.clear();
  if (hourSelected_ == hour) return;
  hourSelected_ = hour;
  update();
}

// In the hours "1" sets 1 and waits, since 1 * 10 is not above 12; "2" then makes 12 and moves on
// to the minutes. "1" and "5" would make 15, so 5 begins a new number and, as 50 is above 12,
// completes the field.
void TimeControl::TypeDigit(int digit) {
  int32 highest = hourSelected_ ? 12 : 59;
  QString typed = typed_ + QString::number(digit);
  // A digit that would make the field too large begins a new number.
  if (typed.toInt() > highest || typed.size() > 2) typed = QString::number(digit);
  int32 value = typed.toInt();
  if (hourSelected_) {
    // "0" waits for the digit that follows (08), and so does "1" (10-12).
    if (value >= 1) hour_ = value;
  } else {
    minute_ = value;
  }
  typed_ = typed;
  update();
  // A field that no further digit could make larger is complete; the hours
  // then hand over to the minutes.
  bool complete = typed.size() == 2 || typed.toInt() * 10 > highest;
  if (!complete) return;
  typed_.clear();
  if (hourSelected_) SelectHour(false);
}

void TimeControl::keyPressEvent(QKeyEvent* event) {
  int key = event->key();
  if (key >= Qt::Key_0 && key <= Qt::Key_9) {
    TypeDigit(key - Qt::Key_0);
    return;
  }
  switch (key) {
    case Qt::Key_Up:
    case Qt::Key_Down:
      typed_.clear();
      Step(key == Qt::Key_Up ? kUpArrow : kDownArrow);
      return;
    case Qt::Key_Left:
      SelectHour(true);
      return;
    case Qt::Key_Right:
    case Qt::Key_Colon:
      SelectHour(false);
      return;
    default:
      QWidget::keyPressEvent(event);
  }
}

bool TimeControl::focusNextPrevChild(bool next) {
  // Tab goes from the hours to the minutes before it leaves the control.
  if (next && hourSelected_) {
    SelectHour(false);
    return true;
  }
  // Shift+Tab goes the other way, from the minutes to the hours, before focus leaves. Returning
  // true tells Qt that the key was used up.
  if (!next && !hourSelected_) {
    SelectHour(true);
    return true;
  }
  return QWidget::focusNextPrevChild(next);
}

void TimeControl::Wait(bigtime_t delay) {
  pendingDelay_ = delay;
  repeat_.start(int(delay / 1000));
}

// An arrow steps at once and then starts the first wait. The arrow stays held after the button is
// released, until FireRepeat notices.
void TimeControl::MouseDown(QPoint where) {
  mouse_ = where;
  if (Inside(kUpArrowRect, where) || Inside(kDownArrowRect, where)) {
    held_ = Inside(kUpArrowRect, where) ? kUpArrow : kDownArrow;
    armed_ = false;
    Step(held_);
    Wait(kFirstWait);
    return;
  }
  if (Inside(hourRect_, where)) {
    SelectHour(true);
  } else if (Inside(minuteRect_, where)) {
    SelectHour(false);
  }
}

// mouse_ stays current during a hold, since Qt sends a widget the moves that follow a press on it,
// even those outside its area.
bool TimeControl::MouseDownInView() const { return pressed_ && rect().contains(mouse_); }

void TimeControl::FireRepeat() {
  repeat_.stop();
  pendingDelay_ = 0;
  if (held_ == kNoArrow) return;
  if (!MouseDownInView()) {
    // The arrow action is over: the whole control is drawn again.
    held_ = kNoArrow;
    update();
    return;
  }
  if (!armed_) {
    armed_ = true;
    Wait(kFirstWait);
    return;
  }
  Step(held_);
  Wait(hourSelected_ ? kHourRepeat : kMinuteRepeat);
}

void TimeControl::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    QWidget::mousePressEvent(event);
    return;
  }
  pressed_ = true;
  MouseDown(event->position().toPoint());
}

void TimeControl::mouseMoveEvent(QMouseEvent* event) { mouse_ = event->position().toPoint(); }

void TimeControl::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) pressed_ = false;
  mouse_ = event->position().toPoint();
}
