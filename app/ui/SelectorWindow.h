// SelectorWindow: the list of selectors ("selectors.db") with New, Edit and
// Delete; "all files" stands in when there are none.
#pragma once

#include "app/ui/RecordListWindow.h"

class SelectorWindow : public RecordListWindow {
 public:
  explicit SelectorWindow(BRect frame);

 protected:
  BWindow* MakeNewWindow() override;
  BWindow* MakeEditWindow(BArchivable* record) override;
};
