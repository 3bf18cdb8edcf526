/*
 * Reads the records of the chosen backup events back from a catalog's medium on a worker thread
 * and reports the damaged ones by path. Check drives the run: OpenMedium takes the locks and makes
 * the Backer, ReadEventHeader readies it for one event, and CheckItem verifies one record. They
 * all work on the one medium_, whose open segment, version, byte order and compression carry over
 * from call to call, so an event's header has to be read before its items. Problems travel as
 * strings, and an empty string means success.
 */
#include "jobs/CheckJob.h"

#include <algorithm>

#include "jobs/JobText.h"
#include "media/Backer.h"
#include "media/BackupHeader.h"
#include "media/MediaFactory.h"
#include "media/StreamFormat.h"
#include "platform/AppDefs.h"
#include "platform/Errors.h"
#include "platform/OS.h"
#include "store/GCatalog.h"
#include "store/GMedia.h"
#include "store/RecordStore.h"

namespace {

const bigtime_t kPausePoll = 100000;
const char* const kCheckTitle = "Check";

// Report adds the final period, so these texts have none. The two codes named here get a wording
// about the record; others keep the system's text.
std::string DamageReason(status_t status) {
  if (status == B_BAD_DATA) return "its record is damaged";
  if (status == B_ERROR) return "the medium ends inside its record";
  return status_string(status);
}

}  // namespace

CheckJob::CheckJob(JobHost* host, const char* catalog, std::vector<Event> events, bool readData)
    : Job(host), catalogName_(catalog), events_(std::move(events)), readData_(readData) {}

// Called here and not left to the base class: by the time ~Job runs, medium_, events_ and the
// other members that Check uses are already destroyed.
CheckJob::~CheckJob() { QuitRequested(); }

void CheckJob::Start() { StartWorker(thread_func, "check", this); }

int32 CheckJob::thread_func(void* data) { return static_cast<CheckJob*>(data)->Check(); }

std::string CheckJob::OpenMedium(bool* refused) {
  *refused = false;
  std::unique_ptr<GCatalog> catalog(LoadRecord<GCatalog>(kCatalogsDatabase, catalogName_.c_str()));
  if (!catalog) return "There is no catalog " + catalogName_ + ".";
  // The check only reads: it shares the catalog and its medium with other
  // readers and waits while a backup writes them. A lock that cannot be had
  // at all does not keep a reader from reading.
  status_t locked = LockCatalog(catalogName_, false);
  if (locked == B_BUSY || locked == B_CANCELED) {
    *refused = true;
    (void)RefuseRun("The catalog " + catalogName_, locked);
    // Empty although the run ends: *refused carries the result, and Check looks at it before the
    // text.
    return "";
  }
  std::unique_ptr<GMedia> media(catalog->GetMedia());
  if (!media)
    return std::string("Its media item ") + (catalog->media ? catalog->media : "") + " is missing.";
  medium_.reset(MakeBacker(media.get()));
  if (!medium_) return "Its medium cannot be used.";
  medium_->prompter = Host();
  std::string location =
      media->location.Path() ? media->location.Path() : (media->name ? media->name : "");
  locked = LockMedium(medium_.get(), location, false, false);
  // A medium that cannot be opened is for the opening to report.
  if (locked == B_BUSY || locked == B_CANCELED) {
    *refused = true;
    (void)RefuseRun("The medium " + location, locked);
    return "";
  }
  return "";
}

std::string CheckJob::ReadEventHeader(const Event& event) {
  // The medium is reopened only when the header lies on another segment or there is no valid
  // position. If the last event ended on segment 3 and this header is on segment 1, segment 3 is
  // closed before mediaNumber changes.
  if (medium_->mediaNumber != event.position.mediaNumber || medium_->Position() < 0) {
    status_t closed = medium_->Close();
    if (closed != B_OK)
      return std::string("The medium cannot be closed: ") + status_string(closed) + ".";
    medium_->mediaNumber = event.position.mediaNumber;
    status_t status = medium_->OpenForRestore();
    if (status != B_OK)
      return std::string("The medium cannot be opened: ") + status_string(status) + ".";
  }
  const std::string unreadable =
      "The backup header of the event " + event.name + " cannot be read.";
  if (medium_->Seek(event.position.offset, SEEK_SET) != event.position.offset) return unreadable;
  uint8 bytes[sizeof(BackupHeader)];
  if (medium_->Read(bytes, sizeof(bytes)) != (ssize_t)sizeof(bytes)) return unreadable;
  BackupHeader header;
  if (DecodeBackupHeader(bytes, &medium_->swapOnRead, &header) != B_OK) return unreadable;
  if (header.version > kStreamVersion)
    return "The event " + event.name + " was written by a newer version.";
  // CheckItem goes by this version to decide whether a magic stands before each record.
  medium_->version = header.version;
  // Set for each event, to 0 as well, so that the setting of a compressed event does not carry
  // over to the next one.
  if (medium_->SetCompression(header.compressed ? 2 : 0) != B_OK) return unreadable;
  return "";
}

std::string CheckJob::CheckItem(const FileListItem& item) {
  if (item.mediaNumber != medium_->mediaNumber) {
    status_t status = medium_->Close();
    if (status == B_OK) {
      medium_->mediaNumber = item.mediaNumber;
      status = medium_->OpenForRestore();
    }
    if (status != B_OK)
      return std::string("its segment cannot be opened: ") + status_string(status);
  }
  if (medium_->Seek(item.offset, SEEK_SET) != item.offset)
    return "the medium ends before its record";
  // ReadEventHeader turns away versions above kStreamVersion, so this means exactly that version.
  // Records of older streams go straight to CheckRecord.
  if (medium_->version >= kStreamVersion) {
    StreamUUID magic;
    ssize_t count = medium_->Read(&magic, sizeof(magic));
    // A negative count is an error code, while a short one means the medium ran out.
    if (count < 0) return status_string((status_t)count);
    if (count != (ssize_t)sizeof(magic)) return "the medium ends before its record";
    if (medium_->swapOnRead) UnByteSwapUUID(&magic);
    if (!SameUUID(magic, fileMagicHeader))
      return "no file record starts at its place on the medium";
  }
  int64 stored = 0;
  status_t status = medium_->CheckRecord(readData_, &stored);
  // Damaged records count too, but an item that failed above, at its segment, seek or magic, never
  // gets here and is in neither total.
  records_++;
  bytes_ += stored;
  Host()->ItemDone(stored);
  return status == B_OK ? "" : DamageReason(status);
}

void CheckJob::Report(const std::string& path, const std::string& reason) {
  damaged_.push_back(path + ": " + reason);
  CountItemError();
  Host()->Alert(kCheckTitle, ("Damaged: " + path + ": " + reason + ".").c_str(), {TextOf(kTextOk)},
                AlertIcon::kWarning);
}

int32 CheckJob::Check() {
  Host()->SetLine(JobLine::kOperation,
                  readData_ ? "Checking every record and its data" : "Checking every record");
  bool refused = false;
  std::string problem = OpenMedium(&refused);
  // No alert and no outcome here, because OpenMedium has already called RefuseRun.
  if (refused) return -1;
  if (problem.empty()) {
    status_t status = medium_->OpenForRestore();
    if (status != B_OK) {
      // The medium's own explanation, if it has one, goes before the general status text.
      std::string refusal = medium_->OpenRefusal();
      problem = refusal.empty()
                    ? std::string("The medium cannot be opened: ") + status_string(status) + "."
                    : refusal;
    }
  }
  if (!problem.empty()) {
    Host()->Alert("Error", problem.c_str(), {TextOf(kTextOk)}, AlertIcon::kStop);
    SetOutcome(Outcome::kFailed);
    Host()->PostMessage(B_QUIT_REQUESTED);
    return -1;
  }
  for (Event& event : events_) {
    for (const std::string& path : event.damagedEntries)
      Report(path, "its entry in the file list is damaged");
    problem = ReadEventHeader(event);
    if (!problem.empty()) {
      // None of the event's records can be read without its header.
      for (const std::unique_ptr<FileListItem>& item : event.items)
        Report(item->path, "the backup header of its event cannot be read");
      // Only this event is lost; the next one has its own header and is still checked.
      continue;
    }
    // Sorted by segment and offset, so that the medium is read forwards and segments change
    // rarely. With the header on segment 1, items at (2, 0), (1, 500), (1, 100) would need two
    // changes; sorted, they need one.
    std::sort(event.items.begin(), event.items.end(),
              [](const std::unique_ptr<FileListItem>& a, const std::unique_ptr<FileListItem>& b) {
                return a->mediaNumber != b->mediaNumber ? a->mediaNumber < b->mediaNumber
                                                        : a->offset < b->offset;
              });
    for (const std::unique_ptr<FileListItem>& item : event.items) {
      while (Host()->Paused() && !Host()->Canceled()) snooze(kPausePoll);
      // Looked at before each record and right after a pause, which a cancel also ends.
      if (Host()->Canceled()) {
        SetOutcome(Outcome::kCanceled);
        Host()->PostMessage(B_QUIT_REQUESTED);
        return 0;
      }
      Host()->SetLine(JobLine::kNames, item->path);
      std::string reason = CheckItem(*item);
      if (!reason.empty()) Report(item->path, reason);
    }
  }
  status_t closed = medium_->Close();
  if (closed != B_OK)
    Host()->Alert("Error",
                  (std::string("The medium cannot be closed: ") + status_string(closed)).c_str(),
                  {TextOf(kTextOk)}, AlertIcon::kStop);
  // Completed means the run got to its end, even with damage found; that shows in damaged_ and the
  // item error count.
  SetOutcome(Outcome::kCompleted);
  Host()->PostMessage(B_QUIT_REQUESTED);
  return 0;
}
