#include "media/RebuildScan.h"

#include <cstdlib>

#include "media/BackupSetSink.h"
#include "media/BoundarySearch.h"
#include "media/FileBacker.h"
#include "media/StreamFormat.h"
#include "platform/Path.h"

namespace {

// Statuses of the stream readers that mean damage rather than a failing
// device: a length that does not fit, or the medium ending inside a record.
bool IsDamage(status_t status) { return status == B_BAD_DATA || status == B_ERROR; }

// The three strings of a header, freed with the scope.
struct HeaderStrings {
  char* catalogName = nullptr;
  char* selectorName = nullptr;
  char* predicate = nullptr;
  ~HeaderStrings() {
    free(catalogName);
    free(selectorName);
    free(predicate);
  }
};

}  // namespace

RebuildScan::RebuildScan(FileBacker* medium, BPositionIO* stream, off_t size,
                         BackupSetSink* recorder)
    : medium_(medium), stream_(stream), size_(size), recorder_(recorder) {}

void RebuildScan::NoteTrouble(status_t status) {
  if (trouble_ == B_OK) trouble_ = status;
}

bool RebuildScan::HeaderAt(off_t position) {
  bool found = HeaderStartsAt(stream_, position, medium_->swapOnRead);
  // The scan goes on from the position; a medium that cannot go back there
  // is a failing device.
  off_t back = medium_->Seek(position, SEEK_SET);
  if (back < 0) {
    NoteTrouble(static_cast<status_t>(back));
    return false;
  }
  return found;
}

RebuildScan::Resync RebuildScan::Resynchronise(off_t from, bool acceptRecords,
                                               StreamBoundary* found) {
  NoteTrouble(B_BAD_DATA);
  status_t status = FindNextBoundary(stream_, from, acceptRecords, medium_->swapOnRead, found);
  off_t target = status == B_OK ? found->position : size_;
  if (status != B_OK && status != B_ENTRY_NOT_FOUND) {
    stopStatus_ = status;
    return Resync::kFailed;
  }
  if (status == B_OK && target >= size_) target = size_;
  off_t position = medium_->Seek(target, SEEK_SET);
  if (position < 0) {
    stopStatus_ = static_cast<status_t>(position);
    return Resync::kFailed;
  }
  return status == B_OK && target < size_ ? Resync::kFound : Resync::kNothing;
}

RebuildScan::SetEnd RebuildScan::ScanRecords() {
  // Backup sets older than the stream version carry no fileMagicHeader.
  bool acceptRecords = medium_->version >= kStreamVersion;
  bool pastDamage = false;
  for (;;) {
    off_t position = medium_->Position();
    // A record that runs on onto the next disk is found where it begins.
    uint32 number = medium_->mediaNumber;
    if (position < 0) {
      stopStatus_ = static_cast<status_t>(position);
      return SetEnd::kStop;
    }
    if (position >= size_) break;
    if (!acceptRecords && HeaderAt(position)) break;

    int32 found = medium_->CheckForFileHeader();
    if (found == -1) break;
    if (found < 0) {
      stopStatus_ = found;
      return SetEnd::kStop;
    }
    if (found == 0) {
      if (HeaderAt(position)) break;
      // Neither a record nor a backup set starts here.
      StreamBoundary boundary;
      Resync resync = Resynchronise(position + 1, acceptRecords, &boundary);
      if (resync == Resync::kFailed) return SetEnd::kStop;
      if (resync == Resync::kNothing || boundary.isHeader) break;
      pastDamage = true;
      continue;
    }

    BPath path;
    status_t status = medium_->CheckFile(&path);
    if (status == B_OK) {
      recorder_->AddFileEntry(path.Path(), GFileEntry{number, position}, pastDamage);
    } else if (status == B_BAD_VALUE) {
      NoteTrouble(status);  // skipped whole; the next record follows
    } else if (!IsDamage(status)) {
      stopStatus_ = status;
      return SetEnd::kStop;
    } else {
      // A damaged length may have carried the reading past records that
      // follow: look again right behind this record's magic.
      StreamBoundary boundary;
      off_t from = position + (acceptRecords ? static_cast<off_t>(sizeof(StreamUUID)) : 1);
      Resync resync = Resynchronise(from, acceptRecords, &boundary);
      if (resync == Resync::kFailed) return SetEnd::kStop;
      pastDamage = true;
    }
    if (recorder_->Cancelled()) return SetEnd::kCancelled;
  }
  return recorder_->Cancelled() ? SetEnd::kCancelled : SetEnd::kNextSet;
}

status_t RebuildScan::RunSet(off_t position) {
  off_t at = medium_->Seek(position, SEEK_SET);
  if (at < 0) return static_cast<status_t>(at);
  if (at != position || position >= size_) return B_BAD_DATA;
  HeaderStrings strings;
  long backupTime = 0;
  bool compressed = false;
  status_t status = medium_->CheckHeader(&strings.catalogName, &backupTime, &strings.selectorName,
                                         &strings.predicate, &compressed);
  if (status != B_OK) return status;
  BackupSetFound set;
  set.catalogName = strings.catalogName;
  set.selectorName = strings.selectorName;
  set.predicate = strings.predicate;
  set.backupTime = static_cast<int32>(backupTime);
  set.compressed = compressed;
  set.position = GFileEntry{medium_->mediaNumber, position};
  status = recorder_->BeginBackupSet(set);
  if (status != B_OK) return status;
  ScanRecords();
  recorder_->EndBackupSet();
  if (stopStatus_ != B_OK) return stopStatus_;
  return recorder_->WriteFailure();
}

status_t RebuildScan::Run(GMedia* media) {
  off_t start = medium_->Seek(0, SEEK_SET);
  if (start < 0) return static_cast<status_t>(start);
  for (;;) {
    off_t position = medium_->Position();
    uint32 number = medium_->mediaNumber;
    if (position < 0) {
      stopStatus_ = static_cast<status_t>(position);
      break;
    }
    if (position >= size_) break;

    HeaderStrings strings;
    long backupTime = 0;
    bool compressed = false;
    status_t status = medium_->CheckHeader(&strings.catalogName, &backupTime, &strings.selectorName,
                                           &strings.predicate, &compressed);
    if (status != B_OK) {
      if (!IsDamage(status)) {
        stopStatus_ = status;
        break;
      }
      // No backup set starts here; records without their header cannot be
      // given to a catalog, so only the next header is looked for.
      StreamBoundary boundary;
      if (Resynchronise(position + 1, false, &boundary) != Resync::kFound) break;
      continue;
    }

    BackupSetFound set;
    set.catalogName = strings.catalogName;
    set.selectorName = strings.selectorName;
    set.predicate = strings.predicate;
    set.backupTime = static_cast<int32>(backupTime);
    set.compressed = compressed;
    set.position = GFileEntry{number, position};
    status = recorder_->BeginBackupSet(set);
    if (status == -1) return -1;
    if (status != B_OK) NoteTrouble(B_BAD_VALUE);  // its records are passed over

    SetEnd end = ScanRecords();
    recorder_->EndBackupSet();
    if (end == SetEnd::kCancelled) return B_OK;
    if (end == SetEnd::kStop) break;
  }
  recorder_->Finish(media, medium_->mediaNumber, 0);
  if (stopStatus_ != B_OK) return stopStatus_;
  if (recorder_->WriteFailure() != B_OK) return recorder_->WriteFailure();
  return trouble_;
}
