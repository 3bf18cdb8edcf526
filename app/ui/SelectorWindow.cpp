/*
 * Supplies the generic record list with the selector family, its message codes and the windows
 * that create or edit a record.
 */
#include "app/ui/SelectorWindow.h"

#include "app/ui/EditSelectorWindow.h"
#include "app/ui/NewSelectorWindow.h"
#include "store/SelectorListItem.h"

SelectorWindow::SelectorWindow(BRect frame)
    : RecordListWindow(frame, "SelectorWindow", kTextSelectors, RecordFamily::kSelectors,
                       {'nSct', 'eSct', 'dSct', 'Slct', "selector"}) {}

BWindow* SelectorWindow::MakeNewWindow() { return new NewSelectorWindow(this); }

BWindow* SelectorWindow::MakeEditWindow(BArchivable* record) {
  // A record of another type, or null, yields no window instead of a bad cast.
  auto selector = dynamic_cast<SelectorListItem*>(record);
  return selector != nullptr ? new EditSelectorWindow(this, selector) : nullptr;
}
