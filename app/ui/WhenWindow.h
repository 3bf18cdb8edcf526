// WhenWindow: the schedule editor: the week days and the time of day of the
// automatic backups. It shows the "When" of the daemon settings and reports
// the new value to the main window as 'TmCh' with the int32 "time"; the
// main window stores it. Bits 22 (Sunday) to 16 (Saturday) are the days,
// bits 8-15 the hour (0-23) and bits 0-7 the minute.
#pragma once

#include "app/kit/Window.h"
#include "settings/TextIds.h"

class WhenView;

class WhenWindow : public BWindow {
 public:
  WhenWindow(BRect frame, BWindow* target);

  void MessageReceived(BMessage* message) override;
  bool QuitRequested() override;

  // The controls' value, and showing a value in them.
  uint32 GetTheTime() const;
  void SetTheTime(uint32 value);

  WhenView* View() const { return view_; }

 private:
  void ToggleDay(TextId textId);

  WhenView* view_;
  WindowTarget target_;
};
