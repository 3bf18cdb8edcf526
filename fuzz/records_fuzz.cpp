// Fuzz target: a record's stored form (a flattened archive, as "catalogs.db",
// "selectors.db" and "media.db" hold them), rebuilt into its object the way
// the store loads records. A record that is rebuilt archives and flattens
// again, and that archive rebuilds the same kind of record.
#include <cstdlib>
#include <memory>
#include <string>
#include <typeinfo>

#include "fuzz/FuzzScratch.h"
#include "platform/Archivable.h"
#include "platform/Message.h"
#include "store/GBackupEvent.h"
#include "store/GCatalog.h"
#include "store/GFileEntry.h"
#include "store/GMedia.h"
#include "store/SelectorListItem.h"
#include "store/VolumeInformation.h"

namespace {

// The record classes live in a static library: name them so that their
// object files, and with them their registrations, are linked in.
void RegisterRecordClasses() {
  static const bool registered = [] {
    register_instantiation_func("GCatalog", GCatalog::Instantiate);
    register_instantiation_func("GMedia", GMedia::Instantiate);
    register_instantiation_func("SelectorListItem", SelectorListItem::Instantiate);
    register_instantiation_func("VolumeInformation", VolumeInformation::Instantiate);
    return true;
  }();
  (void)registered;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  RegisterRecordClasses();
  // An events database's items and a file list's items are fixed-size
  // records; any bytes are read as both.
  GBackupEvent event;
  GBackupEvent::Unflatten(data, size, &event);
  GFileEntry entry;
  GFileEntry::Unflatten(data, size, &entry);

  BMessage archive;
  if (archive.Unflatten(reinterpret_cast<const char*>(data), size) != B_OK) return 0;
  std::unique_ptr<BArchivable> record(instantiate_object(&archive));
  if (!record) return 0;
  BMessage again;
  if (record->Archive(&again, true) != B_OK) return 0;
  std::string flat;
  if (again.Flatten(&flat) != B_OK) return 0;
  BMessage reread;
  if (reread.Unflatten(flat.data(), flat.size()) != B_OK) abort();
  std::unique_ptr<BArchivable> rebuilt(instantiate_object(&reread));
  if (!rebuilt) abort();
  const BArchivable& first = *record;
  const BArchivable& second = *rebuilt;
  if (typeid(first) != typeid(second)) abort();
  return 0;
}
