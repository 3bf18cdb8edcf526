/*
 * Turns the checked fields of the catalog editor into a new GCatalog and returns its address in a
 * report, which RecordEditWindow posts to the list window.
 */
#include "app/ui/NewCatalogWindow.h"

#include <QCheckBox>
#include <cstring>

#include "app/ui/GTextView.h"
#include "app/ui/MarkMenu.h"
#include "platform/Message.h"
#include "store/GCatalog.h"

NewCatalogWindow::NewCatalogWindow(BWindow* list)
    : CatalogEditor("NewCatalogWindow", kTextNewCatalog, list) {
  FinishLayout(BRect(260, 315, 330, 345), BRect(360, 315, 430, 345));
}

std::unique_ptr<BMessage> NewCatalogWindow::Validate() {
  if (!CheckFields(kTextMustSelectVolume)) return nullptr;
  // The strings are duplicated because the temporaries they come from die with this statement.
  auto* catalog = new GCatalog(
      strdup(name_->Text().c_str()), strdup(selectors_->MarkedLabel().toUtf8().constData()),
      strdup(media_->MarkedLabel().toUtf8().constData()), SelectedVolumes());
  catalog->useCompression = compress_->isChecked();
  catalog->verifyAfterBackup = verify_->isChecked();
  catalog->lastBackupTime = 0;
  auto report = std::make_unique<BMessage>('Ctlg');
  // RecordEditWindow looks for this same field name when it must delete an undelivered record.
  report->AddPointer("catalog", catalog);
  return report;
}
