#include "store/DeviceDiscovery.h"

#include <cstring>
#include <string>
#include <vector>

#include "platform/DeviceRoot.h"
#include "platform/Directory.h"
#include "platform/Entry.h"
#include "platform/FsInfo.h"
#include "platform/Path.h"
#include "platform/StorageDefs.h"
#include "platform/Volume.h"
#include "platform/VolumeRoster.h"

bool BFSVolsOnly = true;

namespace {

// Device folders are a few levels deep; a deeper tree is not walked further
// (each level keeps a directory open).
constexpr int kMaxFolderDepth = 32;

bool HasPath(const MList<BString*>& list, const char* path) {
  for (int32 i = 0; i < list.CountItems(); i++) {
    if (*list.ItemAt(i) == path) return true;
  }
  return false;
}

// Appends the entries of folder that are not directories (with rawOnly,
// only those named "raw"), walking each subfolder at once when it comes:
// depth first, in the order the folder gives its entries, links not followed.
void WalkDeviceFolder(BDirectory* folder, bool rawOnly, int depth, MList<BString*>* list) {
  BEntry entry;
  while (folder->GetNextEntry(&entry, false) == B_OK) {
    if (entry.IsDirectory()) {
      if (depth >= kMaxFolderDepth) continue;
      BDirectory subfolder(&entry);
      if (subfolder.InitCheck() == B_OK) WalkDeviceFolder(&subfolder, rawOnly, depth + 1, list);
      continue;
    }
    if (rawOnly) {
      char leaf[B_FILE_NAME_LENGTH];
      if (entry.GetName(leaf) != B_OK || strcmp(leaf, "raw") != 0) continue;
    }
    BPath path;
    if (entry.GetPath(&path) != B_OK) continue;
    list->AddItem(new BString(path.Path()));
  }
}

MList<BString*>* WalkBelowDeviceRoot(const char* folderName, bool rawOnly) {
  auto* list = new MList<BString*>;
  std::string folderPath = device_root() + "/" + folderName;
  BDirectory folder(folderPath.c_str());
  if (folder.InitCheck() == B_OK) WalkDeviceFolder(&folder, rawOnly, 0, list);
  return list;
}

// Whole removable disks have no "raw" entry on Linux; sysfs names them.
void AddRemovableDisks(MList<BString*>* list) {
  std::vector<std::string> names;
  if (get_removable_disks(&names) != B_OK) return;
  for (const std::string& name : names) {
    std::string path = device_root() + "/" + name;
    BEntry entry(path.c_str());
    if (!entry.Exists() || entry.IsDirectory() || HasPath(*list, path.c_str())) continue;
    list->AddItem(new BString(path.c_str()));
  }
}

MList<VolumeInformation*>* VolumeList(bool queryCapableOnly) {
  auto* list = new MList<VolumeInformation*>;
  BVolumeRoster roster;
  BVolume volume;
  while (roster.GetNextVolume(&volume) == B_OK) {
    if (!IsOfferedVolume(volume, queryCapableOnly)) continue;
    auto* record = new VolumeInformation(&volume);
    // A volume unmounted since the test above gives a record without a name.
    if (record->name == nullptr) {
      delete record;
      continue;
    }
    list->AddItem(record);
  }
  return list;
}

}  // namespace

MList<long>* find_devices() {
  auto* devices = new MList<long>;
  int32 cookie = 0;
  int64 device;
  while ((device = next_dev(&cookie)) >= 0) {
    fs_info info;
    if (fs_stat_dev(static_cast<dev_t>(device), &info) != B_OK) continue;
    if (info.flags & B_FS_IS_PERSISTENT) devices->AddItem(static_cast<long>(device));
  }
  return devices;
}

MList<BString*>* find_tape_drives() { return WalkBelowDeviceRoot("tape/scsi", false); }

MList<BString*>* find_raw_devices() {
  MList<BString*>* list = WalkBelowDeviceRoot("disk", true);
  AddRemovableDisks(list);
  return list;
}

bool IsOfferedVolume(const BVolume& volume, bool queryCapableOnly) {
  if (volume.InitCheck() != B_OK || !volume.IsPersistent()) return false;
  char name[B_FILE_NAME_LENGTH];
  if (volume.GetName(name) != B_OK) return false;
  return !queryCapableOnly || volume.KnowsQuery();
}

MList<VolumeInformation*>* MakeVolumeList(bool queryCapableOnly) {
  return VolumeList(queryCapableOnly);
}

MList<VolumeInformation*>* MakeQueryVolumeList() { return VolumeList(true); }

void DeleteStringList(MList<BString*>* list) {
  if (list == nullptr) return;
  for (int32 i = 0; i < list->CountItems(); i++) delete list->ItemAt(i);
  delete list;
}

void DeleteVolumeList(MList<VolumeInformation*>* list) {
  if (list == nullptr) return;
  for (int32 i = 0; i < list->CountItems(); i++) delete list->ItemAt(i);
  delete list;
}
