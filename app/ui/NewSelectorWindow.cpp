/*
 * Builds a new SelectorListItem from the name, the predicate and the chosen directories, and
 * returns its address in a report for RecordEditWindow to deliver.
 */
#include "app/ui/NewSelectorWindow.h"

#include <cstring>

#include "app/ui/GTextView.h"
#include "platform/Message.h"
#include "store/SelectorListItem.h"

NewSelectorWindow::NewSelectorWindow(BWindow* list)
    : SelectorEditor("NewSelectorWindow", kTextNewSelector, list) {}

std::unique_ptr<BMessage> NewSelectorWindow::Validate() {
  if (!CheckFields()) return nullptr;
  auto* selector =
      new SelectorListItem(strdup(name_->Text().c_str()), strdup(PredicateField()->Text().c_str()));
  // With no directories chosen the loop adds none, and the selector is reported all the same.
  for (const std::string& path : Directories()) selector->AddFilterDirectory(path.c_str());
  auto report = std::make_unique<BMessage>('Slct');
  report->AddPointer("selector", selector);
  return report;
}
