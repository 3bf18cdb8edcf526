/*
 * Answers the index calls by checking the arguments and whether the device is mounted, with no
 * index stored anywhere.
 */
#include "platform/FsIndex.h"

#include "platform/Volume.h"

namespace {

bool IsMounted(dev_t device) { return BVolume(device).InitCheck() == B_OK; }

}  // namespace

index_dir* fs_open_index_dir(dev_t device) {
  if (!IsMounted(device)) return nullptr;
  // The caller owns this until fs_close_index_dir deletes it.
  return new index_dir{device};
}

index_entry* fs_read_index_dir(index_dir*) { return nullptr; }

status_t fs_close_index_dir(index_dir* directory) {
  if (directory == nullptr) return B_BAD_VALUE;
  delete directory;
  return B_OK;
}

status_t fs_stat_index(dev_t device, const char* name, index_info*) {
  if (!IsMounted(device) || name == nullptr) return B_BAD_VALUE;
  return B_ENTRY_NOT_FOUND;
}

status_t fs_create_index(dev_t device, const char* name, uint32, uint32) {
  // Unlike fs_stat_index, creating refuses an empty name too.
  if (!IsMounted(device) || name == nullptr || name[0] == '\0') return B_BAD_VALUE;
  return B_OK;
}
