// FileListItem: one file-list entry (a node's path and where its record lies
// on the medium) as the restore and verify lists carry it.
#pragma once

#include "platform/Archivable.h"
#include "platform/SupportDefs.h"
#include "store/GFileEntry.h"

// Archivable like the other records (so that BListDeleter can delete any of
// them), though it is never stored as an archive.
class FileListItem : public BArchivable {
 public:
  // Copies the entry's fields, takes over path (malloc'd).
  FileListItem(GFileEntry& entry, char* path);
  ~FileListItem() override;

  uint32 mediaNumber = 0;
  int64 offset = 0;
  char* path = nullptr;  // owned

 private:
  FileListItem(const FileListItem&) = delete;
  FileListItem& operator=(const FileListItem&) = delete;
};
