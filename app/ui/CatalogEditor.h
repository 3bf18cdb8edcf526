// CatalogEditor: the controls and checks that NewCatalogWindow and
// EditCatalogWindow share: the "name" field, the selector and media menus
// (the keys of "selectors.db" and "media.db"), the "Volumes" list (the
// volume-list rule of the device discovery) and the "Compress" and
// "Verify" check boxes.
#pragma once

#include <string>

#include "app/ui/RecordEditWindow.h"
#include "settings/TextIds.h"
#include "store/MList.h"
#include "store/VolumeInformation.h"

class MarkMenu;
class QCheckBox;
class RecordListView;

class CatalogEditor : public RecordEditWindow {
 public:
  CatalogEditor(const char* className, TextId titleId, BWindow* list);

  MarkMenu* SelectorMenu() const { return selectors_; }
  MarkMenu* MediaMenu() const { return media_; }
  RecordListView* VolumeList() const { return volumes_; }
  QCheckBox* CompressBox() const { return compress_; }
  QCheckBox* VerifyBox() const { return verify_; }

 protected:
  // The checks in order; noVolumeText is the alert when no volume is
  // selected. False when one failed (its alert was shown).
  bool CheckFields(TextId noVolumeText);
  // Copies of the selected volume records, in list order.
  MList<VolumeInformation*>* SelectedVolumes() const;

  MarkMenu* selectors_;
  MarkMenu* media_;
  RecordListView* volumes_;
  QCheckBox* compress_;
  QCheckBox* verify_;
};
