// The jobs behind the running-job windows: the backup job for
// RunBackupWindow, the rebuild job for RebuildWindow, the volume copy for
// RunDVWindow, and RunRestore, which opens a running restore for the restore
// dialog.
#pragma once

#include <vector>

#include "platform/EntryRef.h"

class FileListItem;
struct GFileEntry;

// Makes the windows build the real jobs. Called once at start-up.
void InstallJobMakers();

// Opens a running-restore window for the chosen files (taken over), the
// folder to restore into, the catalog's name (taken over, malloc'd), the
// event's position, the verify switch and whether the security.* and
// trusted.* attributes are restored into the folder too.
void RunRestore(std::vector<FileListItem*> items, const entry_ref* folder, char* catalog,
                const GFileEntry& event, bool verify, bool allAttributes = false);
