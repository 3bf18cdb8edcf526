// NewSelectorWindow: makes a selector; OK reports 'Slct' with the pointer
// "selector" (a new SelectorListItem) to the selector list window.
#pragma once

#include "app/ui/SelectorEditor.h"

class NewSelectorWindow : public SelectorEditor {
 public:
  explicit NewSelectorWindow(BWindow* list);

 protected:
  std::unique_ptr<BMessage> Validate() override;
};
