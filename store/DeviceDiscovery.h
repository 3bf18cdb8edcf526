// What is attached to the machine, for the dialogs that define media items,
// catalogs and jobs: the devices of mounted volumes, the tape drives that the
// tape driver publishes, the raw disks for the disk duplication, and the
// volumes a catalog can back up. Every list is made fresh on each call and
// belongs to the caller (string lists and volume lists with their items).
// Device files are looked up below the device root (docs/devices.md).
#pragma once

#include "platform/String.h"
#include "store/MList.h"
#include "store/VolumeInformation.h"

class BVolume;

// When set (the default), volume lists offer only volumes whose file system
// answers queries. The application clears it at start-up when its own file
// carries the attribute "non bfs volumes".
extern bool BFSVolsOnly;

// The device numbers of the mounted volumes whose file system is
// persistent, in the platform's device order; a device whose information
// cannot be read is left out.
MList<long>* find_devices();

// The path of every entry that is not a directory anywhere below
// <device root>/tape/scsi; empty when that folder does not exist.
MList<BString*>* find_tape_drives();

// The path of every entry named exactly "raw" anywhere below
// <device root>/disk, then <device root>/NAME for every removable whole disk
// that sysfs lists and that is present below the device root.
MList<BString*>* find_raw_devices();

// The volume list of the catalog editors and the backup dialog (pass
// BFSVolsOnly): every mounted volume, in roster order, that is persistent
// and has a readable name, and with queryCapableOnly also answers queries.
MList<VolumeInformation*>* MakeVolumeList(bool queryCapableOnly);
// The volume copy's chooser: persistent volumes that answer queries,
// whatever BFSVolsOnly says.
MList<VolumeInformation*>* MakeQueryVolumeList();
// Whether the volume list above offers this volume.
bool IsOfferedVolume(const BVolume& volume, bool queryCapableOnly);

// Delete a list made above together with its items; null is ignored.
void DeleteStringList(MList<BString*>* list);
void DeleteVolumeList(MList<VolumeInformation*>* list);
