/*
 * Builds the controls shared by the catalog windows and turns their state into checked input. The
 * constructor fills the two menus from the keys of their databases and the list from device
 * discovery. A derived window calls CheckFields first, which shows an alert at the first failing
 * check, and then SelectedVolumes, which copies the chosen records out of the list.
 */
#include "app/ui/CatalogEditor.h"

#include <QCheckBox>

#include "app/ui/EditorView.h"
#include "app/ui/GTextView.h"
#include "app/ui/MarkMenu.h"
#include "app/ui/RecordFamily.h"
#include "app/ui/RecordListView.h"
#include "app/ui/TabPage.h"
#include "store/DatabaseNames.h"
#include "store/DeviceDiscovery.h"
#include "store/RecordStore.h"

CatalogEditor::CatalogEditor(const char* className, TextId titleId, BWindow* list)
    : RecordEditWindow(BRect(50, 80, 500, 435), className, titleId, list, B_NOT_RESIZABLE) {
  view_->AddLabel(BRect(10, 10, 90, 30), kTextName);
  name_ = new GTextView(view_, BRect(100, 10, 300, 30), "name");
  selectors_ =
      new MarkMenu(view_, BRect(10, 45, 210, 68), StringText(kTextSelectors), true, Target());
  selectors_->setObjectName("selectors");
  for (const std::string& key : RecordFamily::Keys(kSelectorsDatabase)) {
    // The items carry no message: CheckFields looks at the mark itself, so a choice needs no
    // handling when it is made.
    selectors_->AddItem(QString::fromStdString(key), nullptr);
  }
  media_ = new MarkMenu(view_, BRect(230, 45, 430, 68), StringText(kTextMedia), true, Target());
  media_->setObjectName("media");
  for (const std::string& key : RecordFamily::Keys(kMediaDatabase)) {
    media_->AddItem(QString::fromStdString(key), nullptr);
  }
  view_->AddLabel(BRect(10, 80, 200, 100), kTextVolumes);
  volumes_ = new RecordListView(view_, BRect(10, 102, 250, 300), WindowTarget(), true);
  volumes_->setObjectName("Volumes");
  MList<VolumeInformation*>* offered = MakeVolumeList(BFSVolsOnly);
  for (int32 i = 0; i < offered->CountItems(); i++) volumes_->AddRecord(offered->ItemAt(i));
  delete offered;  // the records now belong to the list
  compress_ = view_->AddCheckBox(BRect(262, 102, 445, 122), kTextUseCompression, "Compress");
  compress_->setChecked(true);
  verify_ = view_->AddCheckBox(BRect(262, 132, 445, 152), kTextVerifyAfterBackup, "Verify");
  verify_->setChecked(false);
}

// The order decides which alert the user sees: with neither a selector nor a name, only the
// selector alert appears. Nothing is changed here, so the user can correct the field and try
// again.
bool CatalogEditor::CheckFields(TextId noVolumeText) {
  if (selectors_->FindMarked() == nullptr) {
    ShowError(kTextMustChooseSelector);
    return false;
  }
  if (media_->FindMarked() == nullptr) {
    ShowError(kTextMustChooseMedia);
    return false;
  }
  std::string name = name_->Text();
  // A name that cannot name the catalog's own databases (a "/" in it, or
  // too long for a file name) is refused like an empty one.
  if (name.empty() || CheckCatalogName(name.c_str()) != B_OK) {
    ShowError(kTextMustEnterName);
    return false;
  }
  if (volumes_->SelectedIndexes().empty()) {
    ShowError(noVolumeText);
    return false;
  }
  return true;
}

// The records in the list stay its own, so the result holds new objects that the caller takes over
// together with the MList. With nothing selected the result is an empty list, not null.
MList<VolumeInformation*>* CatalogEditor::SelectedVolumes() const {
  auto* copies = new MList<VolumeInformation*>;
  for (int index : volumes_->SelectedIndexes()) {
    // A record of another type gives null in the cast and is skipped, so the result can be shorter
    // than the selection.
    auto volume = dynamic_cast<VolumeInformation*>(volumes_->RecordAt(index));
    if (volume != nullptr) copies->AddItem(new VolumeInformation(*volume));
  }
  return copies;
}
