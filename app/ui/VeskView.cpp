/*
 * Builds the four pages of the main window and gives each a sender for its button messages, so
 * that the pages need not know the window or the application.
 */
#include "app/ui/VeskView.h"

#include <QFontMetrics>
#include <QTabBar>
#include <algorithm>

#include "app/kit/InterfaceDefs.h"
#include "app/ui/AutomateView.h"
#include "app/ui/ImediateView.h"
#include "app/ui/SpecialView.h"
#include "app/ui/ToolView.h"
#include "platform/AppDefs.h"
#include "settings/StringTable.h"
#include "settings/StringTableFormat.h"

namespace {

// Tabs as wide as the widest label.
class WidestTabBar : public QTabBar {
 protected:
  QSize tabSizeHint(int index) const override {
    QSize size = QTabBar::tabSizeHint(index);
    for (int i = 0; i < count(); i++) {
      // Asks the base class for each label; calling the override here would recurse without end.
      // Hints of 60, 90 and 75 all become 90.
      size.setWidth(std::max(size.width(), QTabBar::tabSizeHint(i).width()));
    }
    return size;
  }
};

}  // namespace

VeskView::VeskView(QWidget* parent, TabPage::sender_func toWindow,
                   TabPage::sender_func toApplication)
    : QTabWidget(parent) {
  setObjectName("VeskView");
  // Qt wants a replacement tab bar set before the first tab is added.
  if (languageFileUsed == kLanguageJapanese) setTabBar(new WidestTabBar);
  setFont(PlainFont(12));
  addTab(new ImediateView(toWindow), StringText(kTextImmediate));
  automate_ = new AutomateView(toWindow);
  addTab(automate_, StringText(kTextAutomate));
  addTab(new ToolView(toWindow), StringText(kTextTools));
  // About goes to the application itself; the other rows to the window.
  addTab(new SpecialView([toWindow, toApplication](uint32 what) {
           // Keeps the about box independent of the main window's message handling.
           if (what == B_ABOUT_REQUESTED) {
             toApplication(what);
           } else {
             toWindow(what);
           }
         }),
         StringText(kTextSpecial));
}
