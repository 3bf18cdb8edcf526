#include "app/ui/VeskView.h"

#include <QFontMetrics>
#include <QTabBar>
#include <algorithm>

#include "app/StringTable.h"
#include "app/StringTableFormat.h"
#include "app/kit/InterfaceDefs.h"
#include "app/ui/AutomateView.h"
#include "app/ui/ImediateView.h"
#include "app/ui/SpecialView.h"
#include "app/ui/ToolView.h"
#include "platform/AppDefs.h"

VeskView::VeskView(QWidget* parent, TabPage::sender_func toWindow,
                   TabPage::sender_func toApplication)
    : QTabWidget(parent) {
  setObjectName("VeskView");
  setFont(PlainFont(12));
  addTab(new ImediateView(toWindow), StringText(26));
  automate_ = new AutomateView(toWindow);
  addTab(automate_, StringText(27));
  addTab(new ToolView(toWindow), StringText(28));
  // About goes to the application itself; the other rows to the window.
  addTab(new SpecialView([toWindow, toApplication](uint32 what) {
           if (what == B_ABOUT_REQUESTED) {
             toApplication(what);
           } else {
             toWindow(what);
           }
         }),
         StringText(29));
  if (languageFileUsed == kLanguageJapanese) SetTabWidthFromWidest();
}

void VeskView::SetTabWidthFromWidest() {
  QFontMetrics metrics(tabBar()->font());
  int widest = 0;
  for (int i = 0; i < count(); i++) widest = std::max(widest, metrics.horizontalAdvance(tabText(i)));
  tabBar()->setStyleSheet(QString("QTabBar::tab { min-width: %1px; }").arg(widest + 16));
}
