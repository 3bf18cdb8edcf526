// EditSelectorWindow: changes a selector of the list window in place; OK
// reports 'Cmpt' so that the list redraws.
#pragma once

#include "app/ui/SelectorEditor.h"

class SelectorListItem;

class EditSelectorWindow : public SelectorEditor {
 public:
  // The selector stays the list window's.
  EditSelectorWindow(BWindow* list, SelectorListItem* selector);

 protected:
  std::unique_ptr<BMessage> Validate() override;

 private:
  SelectorListItem* selector_;
};
