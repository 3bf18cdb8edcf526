// GCatalog: a catalog binds a selector, a media item and a list of volumes
// under a name, with its options and the time of its last backup. Stored in
// "catalogs.db" under its name.
#pragma once

#include "platform/Archivable.h"
#include "platform/SupportDefs.h"
#include "store/MList.h"
#include "store/VolumeInformation.h"

class BMessage;
class GMedia;
class SelectorListItem;

class GCatalog : public BArchivable {
 public:
  // Takes over all four (strings malloc'd; the list and its items new'd).
  GCatalog(char* name, char* selector, char* media, MList<VolumeInformation*>* volumes);
  explicit GCatalog(BMessage* archive);
  ~GCatalog() override;

  static BArchivable* Instantiate(BMessage* archive);
  status_t Archive(BMessage* into, bool deep = true) const override;

  // Deletes the current volume records and list; takes over the new list.
  void SetVolumeList(MList<VolumeInformation*>* volumes);

  // The records this catalog names, loaded from "selectors.db" and
  // "media.db", as new objects the caller deletes; null when missing or
  // unreadable (and, for media other than network, when the location is not
  // a valid path).
  SelectorListItem* GetSelector() const;
  GMedia* GetMedia() const;

  char* name = nullptr;                          // owned
  char* selector = nullptr;                      // owned
  char* media = nullptr;                         // owned
  MList<VolumeInformation*>* volumes = nullptr;  // owned with its items
  int32 lastBackupTime = 0;                      // seconds since 1970; 0 = never
  bool verifyAfterBackup = false;
  bool useCompression = true;

 private:
  GCatalog(const GCatalog&) = delete;
  GCatalog& operator=(const GCatalog&) = delete;
  void DeleteVolumes();
};
