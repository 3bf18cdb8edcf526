/*
 * Supplies the catalog-specific parts of the record list window: its titles, message codes and the
 * windows for New and Edit.
 */
#include "app/ui/CatalogWindow.h"

#include "app/ui/EditCatalogWindow.h"
#include "app/ui/NewCatalogWindow.h"
#include "store/GCatalog.h"

CatalogWindow::CatalogWindow(BRect frame)
    : RecordListWindow(frame, "CatalogWindow", kTextCatalogs, RecordFamily::kCatalogs,
                       {'nGtg', 'eCtg', 'dCtg', 'Ctlg', "catalog"}) {}

BWindow* CatalogWindow::MakeNewWindow() { return new NewCatalogWindow(this); }

BWindow* CatalogWindow::MakeEditWindow(BArchivable* record) {
  // A null record or one that is not a GCatalog yields no window, so the result can be null.
  auto catalog = dynamic_cast<GCatalog*>(record);
  return catalog != nullptr ? new EditCatalogWindow(this, catalog) : nullptr;
}
