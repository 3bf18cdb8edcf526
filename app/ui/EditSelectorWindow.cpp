/*
 * Loads a selector's name, predicate and filter directories into the editor and, once the fields
 * pass their check, replaces all three in the same object. The list window keeps owning the
 * selector.
 */
#include "app/ui/EditSelectorWindow.h"

#include <cstdlib>
#include <cstring>

#include "app/ui/GTextView.h"
#include "platform/Message.h"
#include "store/SelectorListItem.h"

EditSelectorWindow::EditSelectorWindow(BWindow* list, SelectorListItem* selector)
    : SelectorEditor("EditSelectorWindow", kTextEditSelector, list), selector_(selector) {
  name_->SetText(selector_->name);
  PredicateField()->SetText(selector_->predicate);
  if (selector_->filterDirectories != nullptr) {
    for (int32 i = 0; i < selector_->filterDirectories->CountItems(); i++) {
      const char* path = selector_->filterDirectories->ItemAt(i);
      if (path != nullptr) AddDirectory(path);
    }
  }
  name_->MakeFocus(true);
}

std::unique_ptr<BMessage> EditSelectorWindow::Validate() {
  if (!CheckFields()) return nullptr;
  free(selector_->name);
  selector_->name = strdup(name_->Text().c_str());
  free(selector_->predicate);
  selector_->predicate = strdup(PredicateField()->Text().c_str());
  // Emptied first because the editor's list already includes the old directories; adding to them
  // would store each kept one twice.
  selector_->EmptyFilterDirectoryList();
  for (const std::string& path : Directories()) selector_->AddFilterDirectory(path.c_str());
  return std::make_unique<BMessage>('Cmpt');
}
