/*
 * Holds what the media share: default answers for optional operations, the rule for guarded
 * attributes, and the making of a destination's parent folders. A medium without record checks or
 * span reads inherits B_UNSUPPORTED, with the output arguments emptied first.
 */
#include "media/Backer.h"

#include <string>

#include "media/PreparedRecord.h"
#include "media/RecordPreparer.h"
#include "platform/Directory.h"
#include "platform/Path.h"
#include "platform/StorageDefs.h"

Backer::Backer(bool startFresh) : startFresh(startFresh) {}

Backer::~Backer() = default;

status_t Backer::WritePreparedRecord(PreparedRecord* record) { return BackupFile(&record->entry); }

void Backer::SetRestoreRoot(const char* root) { restoreRoot_ = root ? root : ""; }

// A root of "", "/" or "//" has no other character and counts as the original place; "/mnt" does
// not.
bool Backer::KeepsGuardedAttributes() const {
  // No root, or "/" (written with any number of slashes): the original places.
  return allAttributes || restoreRoot_.find_first_not_of('/') == std::string::npos;
}

// Walks down one component at a time and stops at the last one, which is not made. For "/a//b/c"
// it opens or creates "a" and "b" and skips the empty part; "/a/b/" also makes "b", since a slash
// follows it.
status_t Backer::PathExists(BPath* path) {
  if (path == nullptr || path->Path() == nullptr) return B_BAD_VALUE;
  std::string text = path->Path();
  if (text.empty() || text[0] != '/') return B_BAD_VALUE;
  BDirectory current("/");
  status_t status = current.InitCheck();
  if (status != B_OK) return status;
  size_t start = 1;
  for (;;) {
    size_t slash = text.find('/', start);
    if (slash == std::string::npos) return B_OK;  // the leaf is not made
    std::string component = text.substr(start, slash - start);
    start = slash + 1;
    if (component.empty()) continue;
    if (component.size() >= B_FILE_NAME_LENGTH) return B_NAME_TOO_LONG;
    // Each directory is opened relative to the one above it, without
    // following a link.
    BDirectory next;
    if (current.Contains(component.c_str())) {
      status = next.SetTo(&current, component.c_str());
    } else {
      status = current.CreateDirectory(component.c_str(), &next);
    }
    if (status != B_OK) return status;
    current = next;
  }
}

status_t Backer::RescanBackupSet(const GFileEntry&, BackupSetSink*) { return B_UNSUPPORTED; }

status_t Backer::ReadRecordBody(int64, std::vector<uint8>* body, bool* tooLarge) {
  body->clear();
  *tooLarge = false;
  return B_UNSUPPORTED;
}

status_t Backer::ReadRecordSpan(off_t, size_t, std::vector<uint8>* bytes) {
  bytes->clear();
  return B_UNSUPPORTED;
}

status_t Backer::CheckRecord(bool, int64* storedBytes) {
  *storedBytes = 0;
  return B_UNSUPPORTED;
}
