/*
 * Fills the catalog editor from an existing catalog and, when the fields pass their check, writes
 * them back into that same object. The strings are replaced by fresh heap copies, while the list
 * window goes on owning the catalog. Reset bypasses this path and changes the catalog directly.
 */
#include "app/ui/EditCatalogWindow.h"

#include <QAction>
#include <QCheckBox>
#include <cstdlib>
#include <cstring>

#include "app/ui/EditorView.h"
#include "app/ui/GTextView.h"
#include "app/ui/MarkMenu.h"
#include "app/ui/RecordListView.h"
#include "platform/Message.h"
#include "store/GCatalog.h"

namespace {

constexpr uint32 kReset = 'RstC';

// Allocated with strdup because the catalog's strings are released with free.
char* CopyOf(const QString& text) { return strdup(text.toUtf8().constData()); }

}  // namespace

EditCatalogWindow::EditCatalogWindow(BWindow* list, GCatalog* catalog)
    : CatalogEditor("EditCatalogWindow", kTextEditCatalog, list), catalog_(catalog) {
  view_->AddButton(BRect(270, 180, 340, 210), kTextReset, kReset);
  name_->SetText(catalog_->name);
  if (catalog_->selector != nullptr) {
    selectors_->SetMarked(selectors_->FindItem(QString::fromUtf8(catalog_->selector)), true);
  }
  if (catalog_->media != nullptr) {
    media_->SetMarked(media_->FindItem(QString::fromUtf8(catalog_->media)), true);
  }
  // Selects the offered volumes whose names equal a kept one. Names are compared, not pointers,
  // since the catalog holds its own volume objects; a kept volume that is not offered selects
  // nothing.
  for (int i = 0; i < volumes_->CountRecords(); i++) {
    auto offered = dynamic_cast<VolumeInformation*>(volumes_->RecordAt(i));
    if (offered == nullptr || offered->name == nullptr || catalog_->volumes == nullptr) continue;
    for (int32 j = 0; j < catalog_->volumes->CountItems(); j++) {
      VolumeInformation* kept = catalog_->volumes->ItemAt(j);
      if (kept != nullptr && kept->name != nullptr && strcmp(kept->name, offered->name) == 0) {
        volumes_->item(i)->setSelected(true);
      }
    }
  }
  compress_->setChecked(catalog_->useCompression);
  verify_->setChecked(catalog_->verifyAfterBackup);
  FinishLayout(BRect(260, 315, 330, 345), BRect(360, 315, 430, 345));
}

void EditCatalogWindow::MessageReceived(BMessage* message) {
  if (message->what == kReset) {
    catalog_->lastBackupTime = 0;
    return;
  }
  CatalogEditor::MessageReceived(message);
}

std::unique_ptr<BMessage> EditCatalogWindow::Validate() {
  // Returns before the first free, so refused fields leave the catalog unchanged.
  if (!CheckFields(kTextChooseVolumes)) return nullptr;
  free(catalog_->name);
  catalog_->name = strdup(name_->Text().c_str());
  free(catalog_->selector);
  catalog_->selector = CopyOf(selectors_->MarkedLabel());
  free(catalog_->media);
  catalog_->media = CopyOf(media_->MarkedLabel());
  catalog_->SetVolumeList(SelectedVolumes());
  catalog_->useCompression = compress_->isChecked();
  catalog_->verifyAfterBackup = verify_->isChecked();
  return std::make_unique<BMessage>('Ctlg');
}
