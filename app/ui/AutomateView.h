// AutomateView: the Automate tab: the default catalog ("Catalog" of the
// backup settings), the schedule ("When" of the daemon settings, shown by
// MakeTimeString) and the switch "Automatically".
#pragma once

#include "app/ui/TabPage.h"

class QCheckBox;
class QLabel;

class AutomateView : public TabPage {
 public:
  explicit AutomateView(sender_func sender);

  void SetCatalogText(const QString& text);
  void SetWhenText(const QString& text);
  QCheckBox* AutoBox() const { return auto_; }

  // The label's text for a "When" setting read with that status.
  static QString WhenText(status_t status, int32 value);

 private:
  QLabel* catalog_;
  QLabel* when_;
  QCheckBox* auto_;
};
