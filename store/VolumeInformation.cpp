/*
 * Takes down what identifies a mounted volume, carries it through a BMessage archive and finds the
 * volume again later. FactsOf reads the three values both for the constructor that takes a volume
 * and for the search in Volume(), so stored and searched values are obtained in the same way. The
 * name is a malloc'ed string that each object owns alone, which is why copying, assignment and
 * destruction are written out.
 */
#include "store/VolumeInformation.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/Directory.h"
#include "platform/Message.h"
#include "platform/Volume.h"
#include "platform/VolumeRoster.h"

namespace {

BArchivableRegistrar sRegistrar("VolumeInformation", VolumeInformation::Instantiate);

// strdup must not be given null, so a missing name stays null in the copy.
char* CopyOf(const char* text) { return text != nullptr ? strdup(text) : nullptr; }

// What identifies a mounted volume: its name, capacity and root creation time.
struct VolumeFacts {
  char name[PATH_MAX] = {};
  int64 capacity = 0;
  int32 creationTime = 0;
};

status_t FactsOf(const BVolume& volume, VolumeFacts* facts) {
  status_t status = volume.GetName(facts->name, sizeof facts->name);
  if (status != B_OK) return status;
  facts->capacity = volume.Capacity();
  BDirectory root;
  status = volume.GetRootDirectory(&root);
  if (status != B_OK) return status;
  time_t created = 0;
  status = root.GetCreationTime(&created);
  if (status != B_OK) return status;
  // The time is narrowed to the 32 bits that the archive field holds. Volume() gets its values
  // through this same cast, so both sides of its comparison are narrowed alike.
  facts->creationTime = static_cast<int32>(created);
  return B_OK;
}

}  // namespace

VolumeInformation::VolumeInformation(BVolume* volume) {
  VolumeFacts facts;
  // When the facts are incomplete, the name and capacity are still kept as far as the volume gives
  // them, and creationTime stays 0.
  if (volume == nullptr || FactsOf(*volume, &facts) != B_OK) {
    if (volume != nullptr && volume->GetName(facts.name, sizeof facts.name) == B_OK)
      name = strdup(facts.name);
    if (volume != nullptr) capacity = volume->Capacity();
    return;
  }
  name = strdup(facts.name);
  capacity = facts.capacity;
  creationTime = facts.creationTime;
}

VolumeInformation::VolumeInformation(BMessage* archive) : BArchivable(archive) {
  if (archive == nullptr) return;
  archive->FindInt32("creationTime", &creationTime);
  archive->FindInt64("capacity", &capacity);
  const char* text = nullptr;
  // The text found belongs to the message, so the object takes a copy that outlives it.
  if (archive->FindString("name", &text) == B_OK) name = CopyOf(text);
}

VolumeInformation::VolumeInformation(const VolumeInformation& other)
    : BArchivable(),
      creationTime(other.creationTime),
      capacity(other.capacity),
      name(CopyOf(other.name)) {}

VolumeInformation& VolumeInformation::operator=(const VolumeInformation& other) {
  if (this == &other) return *this;
  char* copy = CopyOf(other.name);
  free(name);
  name = copy;
  creationTime = other.creationTime;
  capacity = other.capacity;
  return *this;
}

VolumeInformation::~VolumeInformation() { free(name); }

BArchivable* VolumeInformation::Instantiate(BMessage* archive) {
  if (!validate_instantiation(archive, "VolumeInformation")) return nullptr;
  return new VolumeInformation(archive);
}

status_t VolumeInformation::Archive(BMessage* into, bool deep) const {
  status_t status = BArchivable::Archive(into, deep);
  if (status == B_OK) status = into->AddInt32("creationTime", creationTime);
  if (status == B_OK) status = into->AddInt64("capacity", capacity);
  // A null name is left out, and the archive constructor then leaves name null again, so the round
  // trip keeps null apart from an empty name.
  if (status == B_OK && name != nullptr) status = into->AddString("name", name);
  return status;
}

bool VolumeInformation::operator==(const VolumeInformation& other) const {
  if (this == &other) return true;
  if (creationTime != other.creationTime || capacity != other.capacity) return false;
  // With a null on either side the names are equal only when both are null; strcmp is not reached.
  if (name == nullptr || other.name == nullptr) return name == other.name;
  return strcmp(name, other.name) == 0;
}

BVolume* VolumeInformation::Volume() const {
  BVolumeRoster roster;
  BVolume volume;
  while (roster.GetNextVolume(&volume) == B_OK) {
    VolumeFacts facts;
    // A volume whose facts cannot be read is passed over and does not end the search.
    if (FactsOf(volume, &facts) != B_OK) continue;
    if (facts.capacity != capacity || facts.creationTime != creationTime) continue;
    if (name == nullptr || strcmp(facts.name, name) != 0) continue;
    // The roster fills a local object, so the caller gets a new one made from the device number.
    return new BVolume(volume.Device());
  }
  return nullptr;
}
