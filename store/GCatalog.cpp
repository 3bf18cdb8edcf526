/*
 * Turns a catalog into a BMessage archive and back, and loads the records it refers to by name.
 * Registration ties the class name to Instantiate, which checks the archive and passes it to the
 * constructor that reads the fields Archive writes. Strings, list and volumes belong to the
 * catalog and go with it.
 */
#include "store/GCatalog.h"

#include <cstdlib>
#include <cstring>

#include "platform/Message.h"
#include "store/GMedia.h"
#include "store/RecordStore.h"
#include "store/SelectorListItem.h"

namespace {
BArchivableRegistrar sRegistrar("GCatalog", GCatalog::Instantiate);
}

GCatalog::GCatalog(char* name, char* selector, char* media, MList<VolumeInformation*>* volumes)
    : name(name), selector(selector), media(media), volumes(volumes) {}

GCatalog::GCatalog(BMessage* archive) : BArchivable(archive) {
  // Made before the null check, so a catalog built from an archive has a list, perhaps empty, even
  // when the archive is null or names no volumes.
  volumes = new MList<VolumeInformation*>;
  if (archive == nullptr) return;
  const char* text = nullptr;
  if (archive->FindString("name", &text) == B_OK) name = strdup(text);
  if (archive->FindString("selector", &text) == B_OK) selector = strdup(text);
  if (archive->FindString("media", &text) == B_OK) media = strdup(text);
  BMessage volumeArchive;
  for (int32 i = 0; archive->FindMessage("volumes", i, &volumeArchive) == B_OK; i++) {
    BArchivable* object = instantiate_object(&volumeArchive);
    auto* volume = dynamic_cast<VolumeInformation*>(object);
    if (volume != nullptr) {
      volumes->AddItem(volume);
    } else {
      // An object of another class is dropped and the loop goes on. When nothing could be
      // instantiated, object is null and the delete does nothing.
      delete object;
    }
  }
  archive->FindInt32("last backup time", &lastBackupTime);
  archive->FindBool("verify after backup", &verifyAfterBackup);
  archive->FindBool("use compression", &useCompression);
}

GCatalog::~GCatalog() {
  DeleteVolumes();
  free(name);
  free(selector);
  free(media);
}

void GCatalog::DeleteVolumes() {
  if (volumes == nullptr) return;
  for (int32 i = 0; i < volumes->CountItems(); i++) delete volumes->ItemAt(i);
  delete volumes;
  volumes = nullptr;
}

void GCatalog::SetVolumeList(MList<VolumeInformation*>* newVolumes) {
  // Passing the list already held must change nothing: deleting it first would leave volumes
  // pointing at freed memory.
  if (newVolumes == volumes) return;
  DeleteVolumes();
  volumes = newVolumes;
}

BArchivable* GCatalog::Instantiate(BMessage* archive) {
  if (!validate_instantiation(archive, "GCatalog")) return nullptr;
  return new GCatalog(archive);
}

status_t GCatalog::Archive(BMessage* into, bool deep) const {
  status_t status = BArchivable::Archive(into, deep);
  // A null string is left out rather than stored empty, so it comes back as null. After the first
  // failure the status checks skip all further adds.
  if (status == B_OK && name != nullptr) status = into->AddString("name", name);
  if (status == B_OK && selector != nullptr) status = into->AddString("selector", selector);
  if (status == B_OK && media != nullptr) status = into->AddString("media", media);
  // Volumes are archived whatever deep says: they live only in here.
  for (int32 i = 0; volumes != nullptr && status == B_OK && i < volumes->CountItems(); i++) {
    VolumeInformation* volume = volumes->ItemAt(i);
    if (volume == nullptr) continue;
    BMessage volumeArchive;
    status = volume->Archive(&volumeArchive, true);
    if (status == B_OK) status = into->AddMessage("volumes", &volumeArchive);
  }
  if (status == B_OK) status = into->AddInt32("last backup time", lastBackupTime);
  if (status == B_OK) status = into->AddBool("verify after backup", verifyAfterBackup);
  if (status == B_OK) status = into->AddBool("use compression", useCompression);
  return status;
}

SelectorListItem* GCatalog::GetSelector() const {
  if (selector == nullptr) return nullptr;
  return LoadRecord<SelectorListItem>(kSelectorsDatabase, selector);
}

GMedia* GCatalog::GetMedia() const {
  if (media == nullptr) return nullptr;
  GMedia* record = LoadRecord<GMedia>(kMediaDatabase, media);
  // Only network media may lack a valid location. The loaded record is owned here, so it must be
  // deleted before null is returned.
  if (record != nullptr && record->type != GMedia::kNetworkMedia &&
      record->location.InitCheck() != B_OK) {
    delete record;
    return nullptr;
  }
  return record;
}
