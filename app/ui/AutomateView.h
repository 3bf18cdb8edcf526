// AutomateView: the Automate tab: the default catalog ("Catalog" of the
// backup settings), the schedule ("When" of the daemon settings, in words on
// the locale's clock, see ScheduleText) and the switch "Automatically".
#pragma once

#include "app/ui/TabPage.h"

class QCheckBox;
class QLabel;

class AutomateView : public TabPage {
 public:
  explicit AutomateView(sender_func sender);

  void SetCatalogText(const QString& text);
  void SetWhenText(const QString& text);
  // Shows a "When" value in words, with short day names where the full
  // ones would not fit.
  void SetWhenValue(uint32 value);
  QCheckBox* AutoBox() const { return auto_; }

 private:
  QLabel* catalog_;
  QLabel* when_;
  QCheckBox* auto_;
};
