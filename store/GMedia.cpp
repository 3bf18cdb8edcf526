/*
 * Converts a media item to archive fields and back, so that it can be stored and later rebuilt by
 * class name. The type decides the field set: network items carry server and user, the others a
 * location. Reading mirrors writing, and the strings an item holds are its own heap copies,
 * released with it.
 */
#include "store/GMedia.h"

#include <cstdlib>
#include <cstring>

#include "platform/Message.h"

namespace {
BArchivableRegistrar sRegistrar("GMedia", GMedia::Instantiate);
}

GMedia::GMedia(char* name, BPath& location, long type)
    : name(name), location(location), type(static_cast<int32>(type)) {}

GMedia::GMedia(BMessage* archive) : BArchivable(archive) {
  if (archive == nullptr) return;
  const char* text = nullptr;
  // The found text belongs to the archive, so it is copied; strdup matches the free in the
  // destructor.
  if (archive->FindString("name", &text) == B_OK) name = strdup(text);
  if (archive->FindString("server name", &text) == B_OK) serverName = strdup(text);
  if (archive->FindString("username", &text) == B_OK) userName = strdup(text);
  // Must be read before the location, because the next line tests it.
  archive->FindInt32("type", &type);
  if (type != kNetworkMedia && archive->FindString("location", &text) == B_OK) location.SetTo(text);
  int32 number = 0;
  if (archive->FindInt32("media number", &number) == B_OK)
    mediaNumber = static_cast<uint32>(number);
  archive->FindBool("start fresh", &startFresh);
  int32 block = 0;
  if (archive->FindInt32("last block", &block) == B_OK) lastBlock = static_cast<uint32>(block);
  if (startFresh) lastBlock = 0;
}

GMedia::~GMedia() {
  free(name);
  free(serverName);
  free(userName);
}

BArchivable* GMedia::Instantiate(BMessage* archive) {
  if (!validate_instantiation(archive, "GMedia")) return nullptr;
  return new GMedia(archive);
}

status_t GMedia::Archive(BMessage* into, bool deep) const {
  // Once a step fails, the later ones are skipped and that first status is returned.
  status_t status = BArchivable::Archive(into, deep);
  if (status == B_OK && name != nullptr) status = into->AddString("name", name);
  if (type == kNetworkMedia) {
    if (status == B_OK && serverName != nullptr)
      status = into->AddString("server name", serverName);
    if (status == B_OK && userName != nullptr) status = into->AddString("username", userName);
  } else if (status == B_OK) {
    const char* path = location.Path();
    status = into->AddString("location", path != nullptr ? path : "");
  }
  if (status == B_OK) status = into->AddInt32("type", type);
  // Stored as signed and cast back on reading, so 4294967295 travels as -1 and returns unchanged.
  if (status == B_OK) status = into->AddInt32("media number", static_cast<int32>(mediaNumber));
  if (status == B_OK) status = into->AddBool("start fresh", startFresh);
  if (status == B_OK) status = into->AddInt32("last block", static_cast<int32>(lastBlock));
  return status;
}
