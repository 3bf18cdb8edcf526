// EditCatalogWindow: changes a catalog of the list window in place; OK
// reports 'Ctlg' without a pointer so that the list redraws. Reset sets the
// catalog's last backup time to 0 at once, so that its next run is full
// once the list is saved.
#pragma once

#include "app/ui/CatalogEditor.h"

class GCatalog;

class EditCatalogWindow : public CatalogEditor {
 public:
  // The catalog stays the list window's.
  EditCatalogWindow(BWindow* list, GCatalog* catalog);

  void MessageReceived(BMessage* message) override;

 protected:
  std::unique_ptr<BMessage> Validate() override;

 private:
  GCatalog* catalog_;
};
