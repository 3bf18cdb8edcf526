// The file medium's part of the catalog rebuild: the three scan primitives,
// RebuildDatabases, which walks the whole backup file with them, and
// RescanBackupSet, which walks one backup set.
#include <cstdlib>
#include <cstring>
#include <string>

#include "media/BackupHeader.h"
#include "media/FileBacker.h"
#include "media/RebuildRecorder.h"
#include "media/RebuildScan.h"
#include "media/StreamIO.h"
#include "platform/Path.h"
#include "store/GMedia.h"

namespace {

// A path that names its node without the file system's help: absolute and
// without ".." (which BPath would resolve on this machine), as every writer
// stores it.
bool IsCleanAbsolutePath(const std::string& path) {
  if (path.empty() || path[0] != '/') return false;
  for (const std::string& component : split_path_components(path)) {
    if (component == "..") return false;
  }
  return true;
}

// Copies the three strings, all or none.
bool CopyStrings(const BackupHeaderInfo& info, char** catalogName, char** selectorName,
                 char** predicate) {
  *catalogName = strdup(info.catalogName.c_str());
  *selectorName = strdup(info.selectorName.c_str());
  *predicate = strdup(info.predicate.c_str());
  if (*catalogName != nullptr && *selectorName != nullptr && *predicate != nullptr) return true;
  free(*catalogName);
  free(*selectorName);
  free(*predicate);
  *catalogName = *selectorName = *predicate = nullptr;
  return false;
}

}  // namespace

status_t FileBacker::CheckHeader(char** catalogName, long* backupTime, char** selectorName,
                                 char** predicate, bool* compressed) {
  if (!FileOpen()) return B_NO_INIT;
  if (catalogName == nullptr || backupTime == nullptr || selectorName == nullptr ||
      predicate == nullptr || compressed == nullptr)
    return B_BAD_VALUE;
  off_t size = 0;
  status_t status = stream_.GetSize(&size);
  if (status != B_OK) return status;
  off_t position = stream_.Position();
  bool swap = swapOnRead;
  BackupHeaderInfo info;
  status = ReadBackupHeader(&stream_, size - position, &swap, &info);
  if (status != B_OK) return status;
  if (!CopyStrings(info, catalogName, selectorName, predicate)) return B_NO_MEMORY;
  swapOnRead = swap;
  version = info.header.version;
  *backupTime = info.header.backupTime;
  *compressed = info.header.compressed != 0;
  return B_OK;
}

int32 FileBacker::CheckForFileHeader() {
  if (!FileOpen()) return B_NO_INIT;
  if (version < kStreamVersion) return 1;
  off_t position = stream_.Position();
  uint8 bytes[sizeof(StreamUUID)];
  ssize_t count = ReadUpTo(&stream_, bytes, sizeof(bytes));
  if (count < 0) return static_cast<int32>(count);
  if (count == 0) return -1;
  // Identifiers are compared as they lie in the stream.
  StreamUUID magic = fileMagicHeader;
  ByteSwapUUID(&magic);
  if (count == static_cast<ssize_t>(sizeof(bytes)) && memcmp(bytes, &magic, sizeof(bytes)) == 0)
    return 1;
  off_t back = stream_.Seek(position, SEEK_SET);
  return back < 0 ? static_cast<int32>(back) : 0;
}

status_t FileBacker::CheckFile(BPath* path) {
  if (!FileOpen()) return B_NO_INIT;
  if (path == nullptr) return B_BAD_VALUE;
  reader_.SetSwapOnRead(swapOnRead);
  std::string stored;
  status_t status = reader_.SkipRecord(&stored);
  // A record read whole whose path is unclean is passed over for its path,
  // whether or not its checksums hold; other failing checksums are damage.
  bool readWhole = status == B_OK || reader_.ChecksumFailed();
  if (readWhole && !IsCleanAbsolutePath(stored)) return B_BAD_VALUE;
  if (status != B_OK) return status;
  if (path->SetTo(stored.c_str()) != B_OK) return B_BAD_VALUE;
  return B_OK;
}

status_t FileBacker::RebuildDatabases(GMedia* media, RebuildListener* listener) {
  if (media == nullptr) return B_BAD_VALUE;
  mediaNumber = 0;
  status_t status = OpenForRebuild();
  if (status != B_OK) return status;
  // The scan covers the file as it is now.
  off_t size = 0;
  status = file.GetSize(&size);
  if (status == B_OK) {
    RebuildRecorder recorder(listener, media->name);
    RebuildScan scan(this, &stream_, size, &recorder);
    status = scan.Run(media);
  }
  status_t closed = Close();
  return status != B_OK ? status : closed;
}

status_t FileBacker::RescanBackupSet(const GFileEntry& position, BackupSetSink* sink) {
  if (sink == nullptr) return B_BAD_VALUE;
  // A backup file is one piece.
  if (position.mediaNumber != 0) return B_BAD_VALUE;
  mediaNumber = 0;
  status_t status = OpenForRebuild();
  if (status != B_OK) return status;
  off_t size = 0;
  status = file.GetSize(&size);
  if (status == B_OK) {
    RebuildScan scan(this, &stream_, size, sink);
    status = scan.RunSet(position.offset);
  }
  status_t closed = Close();
  return status == B_OK ? closed : status;
}
