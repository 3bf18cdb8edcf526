// NewCatalogWindow: makes a catalog; OK reports 'Ctlg' with the pointer
// "catalog" (a new GCatalog) to the catalog list window.
#pragma once

#include "app/ui/CatalogEditor.h"

class NewCatalogWindow : public CatalogEditor {
 public:
  explicit NewCatalogWindow(BWindow* list);

 protected:
  std::unique_ptr<BMessage> Validate() override;
};
