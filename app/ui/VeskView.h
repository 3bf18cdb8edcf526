// VeskView: the main window's tab view, filling the window, with the tabs
// Immediate, Automate, Tools and Special in that order. With the Japanese
// string table every tab is as wide as the widest label.
#pragma once

#include <QTabWidget>

#include "app/ui/TabPage.h"

class AutomateView;

class VeskView : public QTabWidget {
 public:
  VeskView(QWidget* parent, TabPage::sender_func toWindow, TabPage::sender_func toApplication);

  AutomateView* Automate() const { return automate_; }

 private:
  AutomateView* automate_;
};
