// CatalogWindow: the list of catalogs ("catalogs.db") with New, Edit and
// Delete.
#pragma once

#include "app/ui/RecordListWindow.h"

class CatalogWindow : public RecordListWindow {
 public:
  explicit CatalogWindow(BRect frame);

 protected:
  BWindow* MakeNewWindow() override;
  BWindow* MakeEditWindow(BArchivable* record) override;
};
