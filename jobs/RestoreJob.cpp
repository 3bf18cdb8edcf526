/*
 * Restores chosen entries of one backup event to a folder and, if asked, verifies them against the
 * medium. Start launches a worker thread on Restore, which sorts the items into medium order,
 * opens catalog and medium, restores item by item, puts back directory permissions and times, and
 * then verifies. Small files may be handed to a writer that finishes them later; the queue toTell_
 * keeps their results in medium order, so it is emptied before any later error is shown. Sorting
 * has to come first, as both the opening and the handling of a short segment rely on it.
 */
#include "jobs/RestoreJob.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "jobs/JobText.h"
#include "jobs/RunWorkers.h"
#include "media/Backer.h"
#include "media/BackupHeader.h"
#include "media/CompressionPool.h"
#include "media/GFileInfo.h"
#include "media/MediaFactory.h"
#include "media/RestoreDestination.h"
#include "media/RestoreReadAhead.h"
#include "media/RestoreWriter.h"
#include "media/StreamFormat.h"
#include "platform/AppDefs.h"
#include "platform/Entry.h"
#include "platform/Errors.h"
#include "platform/NodeMetadata.h"
#include "platform/OS.h"
#include "platform/Path.h"
#include "store/GCatalog.h"
#include "store/GDatabase.h"
#include "store/GMedia.h"
#include "store/RecordStore.h"
#include "store/VolumeInformation.h"

namespace {

// In microseconds: a paused run looks ten times a second whether it may go on.
const bigtime_t kPausePoll = 100000;
const char kRestoreErrorTitle[] = "Error:";

// Whether every component of an absolute path is a real name: no empty
// component, no "." and no "..".
bool SoundComponents(const std::string& path) {
  // The loop also runs once at the very end of the path, so a trailing slash leaves an empty
  // component: "/a/" and "/a//b" both fail. So does "/" alone, which is why RestoreItem lets that
  // one through by itself.
  if (path.empty() || path[0] != '/') return false;
  size_t start = 1;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    std::string_view component(path.data() + start, end - start);
    if (component.empty() || component == "." || component == "..") return false;
    start = end + 1;
  }
  return true;
}

// Counts slashes, so "a/b/c" has depth 2 and "a" has 0; only the order of the results matters.
size_t Depth(const std::string& path) { return (size_t)std::count(path.begin(), path.end(), '/'); }

// Failures that say the medium itself is gone (closed, its device removed
// or not ready), not that one record is bad: no later record can be read.
bool MediumIsGone(status_t status) {
  return status == B_NO_INIT || status == B_FILE_ERROR || status == B_DEV_NO_MEDIA ||
         status == B_DEV_NOT_READY || status == B_DEV_BAD_DRIVE_NUM;
}

// Why a record could not be read from the medium, as the user reads it.
std::string MediumReason(status_t status) {
  if (status == B_BAD_DATA) return "its record is damaged";
  // CheckFileRecord returns B_ERROR for a read that comes up short, hence this wording.
  if (status == B_ERROR) return "the medium ends inside its record";
  return status_string(status);
}

// What the files handed to the restore writer hold at most.
const size_t kMostWritingBytes = 16u << 20;

std::string EntriesText(int32 count) {
  return std::to_string(count) + (count == 1 ? " entry" : " entries");
}

}  // namespace

// Takes over the item pointers: each is copied into items_ and then deleted, so none may be null
// or used by the caller afterwards. A null destination or catalog becomes an empty string.
RestoreJob::RestoreJob(JobHost* host, std::vector<FileListItem*> items, const char* destination,
                       const char* catalog, const GFileEntry& event, bool verify)
    : Job(host),
      destinationPath_(destination ? destination : ""),
      catalogName_(catalog ? catalog : ""),
      event_(event),
      verify_(verify) {
  for (FileListItem* item : items) {
    GFileEntry position;
    position.mediaNumber = item->mediaNumber;
    position.offset = item->offset;
    items_.Add(position, item->path);
    delete item;
  }
}

RestoreJob::RestoreJob(JobHost* host, RestoreList items, const char* destination,
                       const char* catalog, const GFileEntry& event, bool verify)
    : Job(host),
      items_(std::move(items)),
      destinationPath_(destination ? destination : ""),
      catalogName_(catalog ? catalog : ""),
      event_(event),
      verify_(verify) {}

// Called while the members still exist, since the worker thread uses them through this.
RestoreJob::~RestoreJob() { QuitRequested(); }

// Gives the stored path relative to its volume, without a leading slash, or "" if the path is
// unsound or is the volume's root itself. With the mount points "/" and "/data/", "/data/docs/a"
// becomes "docs/a".
std::string RestoreJob::RelativeDestination(const std::string& storedPath,
                                            const std::vector<std::string>& mountPoints) {
  if (!SoundComponents(storedPath)) return "";
  // The volume the path came from: the longest mount point it lies below.
  size_t strip = 0;
  for (std::string mount : mountPoints) {
    while (mount.size() > 1 && mount.back() == '/') mount.pop_back();
    if (mount.empty() || mount[0] != '/') continue;
    // The root counts as length 0, since each absolute path lies below it and nothing but the
    // leading slash is to be taken off.
    size_t length = mount == "/" ? 0 : mount.size();
    // The character after the match has to be a slash, or the path has to end there: "/database/a"
    // starts with "/data" but does not lie below it.
    bool below = length == 0 || (storedPath.compare(0, length, mount) == 0 &&
                                 (storedPath.size() == length || storedPath[length] == '/'));
    if (below && length > strip) strip = length;
  }
  // Nothing is left after the mount point and its slash: "/data" has 5 characters, and 5 is not
  // more than strip + 1 = 6.
  if (storedPath.size() <= strip + 1) return "";
  return storedPath.substr(strip + 1);
}

std::string RestoreJob::Destination(const std::string& root, const std::string& storedPath,
                                    const std::vector<std::string>& mountPoints) {
  std::string relative = RelativeDestination(storedPath, mountPoints);
  if (relative.empty()) return "";
  // Trailing slashes go so that exactly one joins the parts. The root "/" becomes empty, and
  // "docs/a" then ends up at "/docs/a".
  std::string base = root;
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base + "/" + relative;
}

void RestoreJob::SortForRestore(std::vector<std::unique_ptr<FileListItem>>* items) {
  // By segment first and then by offset, so that each disk is needed in one stretch and read
  // forwards. Being stable, the sort keeps items with the same position in their given order.
  std::stable_sort(
      items->begin(), items->end(),
      [](const std::unique_ptr<FileListItem>& a, const std::unique_ptr<FileListItem>& b) {
        if (a->mediaNumber != b->mediaNumber) return a->mediaNumber < b->mediaNumber;
        return a->offset < b->offset;
      });
}

void RestoreJob::Start() {
  // Without a usable destination no worker is started; the job ends as failed right here.
  destination_.SetTo(destinationPath_.c_str());
  if (destination_.InitCheck() != B_OK) {
    SetOutcome(Outcome::kFailed);
    Host()->PostMessage(B_QUIT_REQUESTED);
    return;
  }
  // The folder as an absolute path without links, for the medium's root.
  BPath resolved(destinationPath_.c_str(), nullptr, true);
  // Done before the worker starts, because it reads destinationPath_ from then on.
  if (resolved.InitCheck() == B_OK) destinationPath_ = resolved.Path();

  StartWorker(thread_func, "restore", this);
}

int32 RestoreJob::thread_func(void* data) { return static_cast<RestoreJob*>(data)->Restore(); }

void RestoreJob::SetName(const char* text) { Host()->SetLine(JobLine::kNames, text); }

void RestoreJob::ShowAlert(const std::string& text, AlertIcon icon) {
  Host()->Alert(kRestoreErrorTitle, text.c_str(), {TextOf(kTextOk)}, icon);
}

// Opens all that the restore needs, in order: catalog, its lock, medium, its lock, the event's
// backup header, and the segment of the first item. Returns 0 on success, kRefused if a lock is
// held elsewhere or the wait was cancelled (RefuseRun has then been called), and -1 otherwise,
// with loadProblem_ saying why where a reason is known.
int32 RestoreJob::LoadCatalog() {
  catalog_.reset(LoadRecord<GCatalog>(kCatalogsDatabase, catalogName_.c_str()));
  if (!catalog_) return -1;
  // The restore reads the catalog's records and its medium: it shares them
  // with other readers and waits while a backup writes them. A lock that
  // cannot be had at all (a settings folder where the lock file cannot be
  // made) does not keep a reader from reading.
  status_t locked = LockCatalog(catalogName_, false);
  if (locked == B_BUSY || locked == B_CANCELED) {
    RefuseRun("The catalog " + catalogName_, locked);
    return kRefused;
  }
  std::unique_ptr<GMedia> media(catalog_->GetMedia());
  if (!media) {
    loadProblem_ =
        std::string("Its media item ") + (catalog_->media ? catalog_->media : "") + " is missing.";
    return -1;
  }
  medium_.reset(MakeBacker(media.get()));
  if (!medium_) return -1;
  // Set before the medium is opened, since opening may have to ask for a disk.
  medium_->prompter = Host();
  std::string location =
      media->location.Path() ? media->location.Path() : (media->name ? media->name : "");
  locked = LockMedium(medium_.get(), location, false, false);
  // A medium that cannot be opened is for the opening below to report.
  if (locked == B_BUSY || locked == B_CANCELED) {
    RefuseRun("The medium " + location, locked);
    return kRefused;
  }
  for (int32 i = 0; catalog_->volumes && i < catalog_->volumes->CountItems(); i++) {
    VolumeInformation* volume = catalog_->volumes->ItemAt(i);
    if (volume != nullptr && volume->name != nullptr) mountPoints_.push_back(volume->name);
  }
  medium_->SetRestoreRoot(destinationPath_.c_str());
  medium_->allAttributes = allAttributes_;

  // The event's own segment is opened first, as its header says how to read the records. The items
  // may begin on a later one: with the event on segment 1 and the first item on 2, the change
  // follows below.
  medium_->mediaNumber = event_.mediaNumber;
  status_t status = medium_->OpenForRestore();
  if (status != B_OK) {
    std::string refusal = medium_->OpenRefusal();
    loadProblem_ =
        TextOf(kTextMediaError) +
        (refusal.empty() ? std::string(" It cannot be opened: ") + status_string(status) + "."
                         : " " + refusal);
    return -1;
  }
  // Set ahead for the plain returns that follow: each of them leaves this text for Restore to
  // show. It is cleared once everything has worked.
  loadProblem_ = TextOf(kTextMediaError) + " The event's backup header cannot be read.";
  if (medium_->Seek(event_.offset, SEEK_SET) != event_.offset) return -1;
  uint8 bytes[sizeof(BackupHeader)];
  if (medium_->Read(bytes, sizeof(bytes)) != (ssize_t)sizeof(bytes)) return -1;
  BackupHeader header;
  // Also finds out whether the medium was written in the other byte order; swapOnRead has to be
  // known before any number of a record is read.
  if (DecodeBackupHeader(bytes, &medium_->swapOnRead, &header) != B_OK) return -1;
  if (medium_->SetCompression(header.compressed ? 2 : 0) != B_OK) return -1;
  medium_->version = header.version;
  if (header.version > kStreamVersion) {
    loadProblem_ = TextOf(kTextMediaError) + " The backup set was written by a newer version.";
    return -1;
  }
  MeasureSegment();

  if (!items_.Empty()) {
    // The list is already sorted, so entry 0 lies on the lowest segment that is needed.
    uint32 first = items_.At(0).mediaNumber;
    status = ChangeSegment(first);
    if (status != B_OK) {
      loadProblem_ = TextOf(kTextMediaError) + " Segment " + std::to_string(first) +
                     " cannot be opened: " + status_string(status) + ".";
      return -1;
    }
  }
  loadProblem_.clear();
  return 0;
}

status_t RestoreJob::ChangeSegment(uint32 mediaNumber) {
  // The usual case, as the items of one segment follow each other; nothing is closed or told then.
  if (mediaNumber == medium_->mediaNumber) return B_OK;
  // What came of the files before is told before the medium asks for the
  // next disk.
  TellRestored(true);
  status_t status = medium_->Close();
  if (status == B_OK) status = medium_->Unmount();
  if (status != B_OK) return status;
  // Changed only after the old segment is closed and unmounted, because OpenForRestore opens the
  // one this number names. The backup header is not read again: one event has one header, whatever
  // segments it spans.
  medium_->mediaNumber = mediaNumber;
  status = medium_->OpenForRestore();
  if (status == B_OK) MeasureSegment();
  return status;
}

// Reads the mark at the start of a file record and leaves the medium at the record's body. Streams
// older than kStreamVersion are not checked. A failed read gives its own error, a short one
// B_ERROR and a wrong mark B_BAD_DATA; NoRecordText puts these into words.
status_t RestoreJob::CheckFileRecord() {
  if (medium_->version < kStreamVersion) return B_OK;
  StreamUUID magic;
  ssize_t count = medium_->Read(&magic, sizeof(magic));
  if (count < 0) return (status_t)count;
  if (count != (ssize_t)sizeof(magic)) return B_ERROR;
  if (medium_->swapOnRead) UnByteSwapUUID(&magic);
  return SameUUID(magic, fileMagicHeader) ? B_OK : B_BAD_DATA;
}

std::string RestoreJob::NoRecordText(const std::string& path, status_t status) {
  std::string reason;
  if (status == B_BAD_DATA)
    reason = "no file record starts at its place on the medium";
  else if (status == B_ERROR)
    reason = "the medium ends before its record";
  else
    reason = status_string(status);
  return TextOf(kTextMediaError) + " " + path + ": " + reason + ".";
}

// Peeks at the kind of the record ahead and returns to where it was; 0 means that the kind is not
// known. With the body at 1000 and a path of 12 bytes, the mode is read at 1000 + 4 + 12 = 1016.
uint32 RestoreJob::RecordKind() {
  // The record body: nameLength, the path, then GFileInfo, whose first field
  // is the mode. Read ahead and come back, so RestoreFile reads it whole; a
  // record that cannot be read here fails there and says why.
  off_t start = medium_->Position();
  if (start < 0) return 0;
  int32 nameLength = 0;
  uint32 mode = 0;
  if (medium_->Read(&nameLength, sizeof(nameLength)) == (ssize_t)sizeof(nameLength)) {
    if (medium_->swapOnRead) nameLength = (int32)StreamOrder32((uint32)nameLength);
    // The length comes from the medium, so it is checked before it is used to move about: a
    // damaged one could lead anywhere.
    if (nameLength > 0 && nameLength <= kMaxPathLength &&
        medium_->Seek(start + (off_t)sizeof(nameLength) + nameLength, SEEK_SET) >= 0 &&
        medium_->Read(&mode, sizeof(mode)) == (ssize_t)sizeof(mode)) {
      if (medium_->swapOnRead) mode = StreamOrder32(mode);
    } else {
      mode = 0;
    }
  }
  if (medium_->Seek(start, SEEK_SET) != start) return 0;
  return mode & kFileKindMask;
}

// Opens a directory to its owner for as long as entries may still go into it, and remembers what
// it should have in the end. It has to follow the directory's RestoreFile directly, as
// RestoredDirectory refers to the one just made.
void RestoreJob::KeepDirectoryWritable(const std::string& relative, const std::string& shown) {
  // The directory as the medium just made it, else reached from the folder
  // without following links.
  BStatable* node = medium_->RestoredDirectory();
  BEntry entry;
  if (node == nullptr) {
    if (entry.SetTo(&destination_, relative.c_str()) != B_OK) return;
    node = &entry;
  }
  struct stat status;
  if (node->GetStat(&status) != B_OK || !S_ISDIR(status.st_mode)) return;
  // Taken before the permissions change. A directory stored as 0555 gets 0755 for the time being,
  // and ApplyDirectoryMetadata sets 0555 again at the end.
  RestoredDirectory directory{relative, shown, (mode_t)(status.st_mode & 07777), status.st_atim,
                              status.st_mtim};
  // A directory that cannot be opened up keeps the permissions and times
  // just restored: nothing goes into it (each entry that cannot is
  // reported), so there is nothing to put back afterwards.
  if (node->SetPermissions(directory.permissions | S_IRWXU) == B_OK)
    directories_.push_back(directory);
}

void RestoreJob::ApplyDirectoryMetadata() {
  // Deepest first: once a directory has lost its search permission, nothing below it can be
  // reached any more. "a/b" (depth 1) is therefore done before "a" (depth 0).
  std::stable_sort(directories_.begin(), directories_.end(),
                   [](const RestoredDirectory& a, const RestoredDirectory& b) {
                     return Depth(a.relative) > Depth(b.relative);
                   });
  // Walked from the folder without following links, keeping the directories
  // above from one to the next: a directory replaced by a link since is not
  // touched through it.
  RestoreDestination walk;
  status_t rootStatus = walk.SetRoot(destinationPath_, destination_);
  for (const RestoredDirectory& directory : directories_) {
    BDirectory* node = nullptr;
    if (rootStatus != B_OK || walk.OpenDirectory(directory.shown.c_str(), &node) != B_OK) continue;
    status_t status = restore_node_permissions_and_times(
        node, directory.permissions, directory.accessTime, directory.modificationTime);
    if (status != B_OK)
      ReportEntry("Could not restore " + directory.shown + ": " + status_string(status) + ".");
  }
  // Emptied so that a second call would find nothing to do.
  directories_.clear();
}

// Counts one failed entry in two places: in the job's item errors, and in restoreFailures_ for the
// closing summary. Whoever calls this must not count the entry again.
void RestoreJob::ReportEntry(const std::string& text) {
  ShowAlert(text, AlertIcon::kWarning);
  CountItemError();
  restoreFailures_++;
}

// Copies the flags of the record just restored, since the medium may set them anew for the next
// one.
RestoreJob::FailureFacts RestoreJob::MediumFacts() const {
  return FailureFacts{medium_->mediumFailed, medium_->attributesMissing, medium_->partialFile};
}

// The order of the tests matters. Missing attributes come first, because the file itself is then
// in place and must not be called lost; within them a failure of the medium is told apart from one
// of the destination. Only after that come failures of the record, kinds that are never restored,
// and the rest.
std::string RestoreJob::RestoreFailureText(const RestoreList::Entry& item, const std::string& path,
                                           uint32 kind, status_t status,
                                           const FailureFacts& facts) {
  // The node is there with its data: only (some of) its attributes are not.
  if (facts.attributesMissing && facts.mediumFailed)
    return TextOf(kTextMediaError) + " The attributes of " + item.path +
           " cannot be read: " + MediumReason(status) + "; it is restored without them.";
  if (facts.attributesMissing)
    return "Could not restore the attributes of " + path + ": " + status_string(status) + ".";
  if (facts.mediumFailed)
    return TextOf(kTextMediaError) + " " + item.path + ": " + MediumReason(status) + ".";
  // A kind of 0 was not readable, so nothing may be concluded from it.
  if (kind != 0 && !KindHasAttributes(kind))
    return "Could not restore " + path +
           ": FIFOs, device nodes and sockets are recorded but not restored.";
  std::string text = "Could not restore " + path + ": " + status_string(status) + ".";
  if (facts.partialFile == Backer::kPartialRemoved)
    text += " The incomplete file was removed.";
  else if (facts.partialFile == Backer::kPartialLeft)
    text += " The incomplete file could not be removed.";
  return text;
}

// For errors found while reading: files handed over earlier may still be waiting, and their
// results have to appear before this one.
void RestoreJob::ReportInOrder(const std::string& text) {
  TellRestored(true);
  ReportEntry(text);
}

void RestoreJob::Done(const ToTell& item) {
  Host()->ItemDone(item.bytes);
  // VerifyRestored passes over entries without this mark, so files that failed are not verified as
  // well.
  if (verify_) items_.MarkRestored(item.index);
}

// Tells the result of the first entry in the queue and removes it. Returns false only if the entry
// is still being written and wait is not set. The writer gives its results in the order of handing
// over, which is also the order of the handed-over entries in the queue.
bool RestoreJob::TellOldest(bool wait) {
  const ToTell& item = toTell_.front();
  if (!item.handedOver) {
    Done(item);
    // Only now, since item refers to this very element.
    toTell_.pop_front();
    return true;
  }
  if (!wait && !writer_->OldestDone()) return false;
  RestoredFile::Outcome outcome;
  if (!writer_->TakeOldest(&outcome)) outcome.status = B_ERROR;  // cannot be: one per item
  if (outcome.status == B_OK) {
    Done(item);
  } else {
    const RestoreList::Entry entry = items_.At(item.index);
    std::string destination = Destination(destinationPath_, entry.path, mountPoints_);
    // A file that was handed over had been read from the medium already, so the medium is not to
    // blame.
    FailureFacts facts{false, outcome.attributesMissing, outcome.partialFile};
    ReportEntry(RestoreFailureText(entry, destination, kKindRegularFile, outcome.status, facts));
  }
  toTell_.pop_front();
  return true;
}

// With all set, waits until each entry is told. Otherwise it stops at the first unfinished one,
// even if later ones are done, to keep the order.
void RestoreJob::TellRestored(bool all) {
  while (!toTell_.empty() && TellOldest(all)) {
  }
}

// Waits for the oldest files to be written until the writer can take more. Called before the next
// record is read.
void RestoreJob::MakeRoom() {
  while (writer_ && !writer_->HasRoom() && !toTell_.empty()) (void)TellOldest(true);
}

void RestoreJob::StopRun(const std::string& why, const RestoreList::Entry& item, size_t left) {
  TellRestored(true);
  // The failing item counts too. If the fourth of ten items stops the run, next is 4, left is 6,
  // and 7 entries are reported as not restored.
  int32 notRestored = (int32)left + 1;
  ShowAlert(why + " The restore stops at " + item.path + "; " + EntriesText(notRestored) +
                (notRestored == 1 ? " was" : " were") + " not restored.",
            AlertIcon::kStop);
  for (int32 i = 0; i < notRestored; i++) CountItemError();
  restoreFailures_ += notRestored;
}

// Reports the item and all later ones of its segment in one alert and returns the index at which
// to go on. With the item at index 3, and 4 and 5 on the same segment, next is 4, end becomes 6
// and missing is 3.
size_t RestoreJob::SkipPastSegmentEnd(const RestoreList::Entry& item, size_t next) {
  TellRestored(true);
  // In medium order every later item of this segment lies past its end too.
  size_t end = next;
  while (end < items_.Count() && items_.At(end).mediaNumber == item.mediaNumber) end++;
  int32 missing = (int32)(end - next) + 1;
  ShowAlert(TextOf(kTextMediaError) + " The medium ends at byte " + std::to_string(segmentEnd_) +
                ", before the record of " + item.path + ": it and every later entry on it (" +
                EntriesText(missing) + ") cannot be restored.",
            AlertIcon::kWarning);
  for (int32 i = 0; i < missing; i++) CountItemError();
  restoreFailures_ += missing;
  return end;
}

void RestoreJob::MeasureSegment() {
  // Where the open piece ends, so that records past it are told apart from
  // damage; -1 where the medium cannot say.
  segmentEnd_ = -1;
  off_t here = medium_->Position();
  if (here < 0) return;
  off_t end = medium_->Seek(0, SEEK_END);
  // The position has to be the same afterwards, as a caller may be about to read on. If it cannot
  // be restored, the end stays unknown and the check in RestoreItems is left out.
  if (medium_->Seek(here, SEEK_SET) != here) return;
  segmentEnd_ = end;
}

void RestoreJob::ReportLeftOutAttributes() {
  // Counts entries, not attributes: RestoreItem adds one for an entry however many were left out
  // of it.
  if (attributesLeftOut_ == 0) return;
  std::string text = "The security and trusted attributes of " + EntriesText(attributesLeftOut_) +
                     " were left out: they are restored only to the original places (the "
                     "folder \"/\") or when all attributes are asked for.";
  Host()->Alert("Note", text.c_str(), {TextOf(kTextOk)}, AlertIcon::kInfo);
}

void RestoreJob::ReportFailureCount() {
  if (restoreFailures_ > 0)
    ShowAlert(EntriesText(restoreFailures_) + " could not be restored.", AlertIcon::kWarning);
}

// The worker's whole run. Past the loading, each way out that sets an outcome first tells the
// left-out attributes and the number of failures, and posts the quit request last.
status_t RestoreJob::Restore() {
  // Damaged entries alone are still worth a run, because RestoreItems reports them.
  if (items_.Empty() && damagedEntries_.empty()) {
    SetOutcome(Outcome::kCompleted);
    Host()->PostMessage(B_QUIT_REQUESTED);
    return 0;
  }
  SetName(TextOf(kTextStarting).c_str());
  items_.SortForRestore();
  int32 loaded = LoadCatalog();
  if (loaded == kRefused) return -1;
  if (loaded != 0) {
    std::string text = FillText(TextOf(kTextCatalogLoadError).c_str(), catalogName_.c_str());
    if (!loadProblem_.empty()) text += " " + loadProblem_;
    Host()->Alert("Error", text.c_str(), {TextOf(kTextOk)}, AlertIcon::kStop);
    // A restore only reads: a damaged database is told and left in place.
    TellDamagedDatabases(false);
    SetOutcome(Outcome::kFailed);
    Host()->PostMessage(B_QUIT_REQUESTED);
    return -1;
  }
  if (Host()->Canceled()) return 0;

  MakePool();
  status_t result = RestoreItems();
  // Done before the result is looked at, so that directories get their own permissions back after
  // a failure or a cancel too. Nothing is put into them after this point.
  ApplyDirectoryMetadata();
  if (result != B_OK) {
    ReportLeftOutAttributes();
    ReportFailureCount();
    SetOutcome(Outcome::kFailed);
    Host()->PostMessage(B_QUIT_REQUESTED);
    return result;
  }
  if (Host()->Canceled()) {
    ReportLeftOutAttributes();
    ReportFailureCount();
    return 0;
  }

  if (verify_) {
    result = VerifyRestored();
    if (result != B_OK) {
      ReportLeftOutAttributes();
      ReportFailureCount();
      SetOutcome(Outcome::kFailed);
      Host()->PostMessage(B_QUIT_REQUESTED);
      return result;
    }
  }
  ReportLeftOutAttributes();
  ReportFailureCount();
  // A cancel seen while verifying still ends with the sound.
  SetOutcome(Host()->Canceled() ? Outcome::kCanceled : Outcome::kCompleted);
  PlayCompletionSound();
  Host()->PostMessage(B_QUIT_REQUESTED);
  return 0;
}

// Works through the sorted items. An entry that fails alone is reported and passed over; B_OK
// therefore means that the medium lasted to the end or that the run was cancelled, not that each
// entry was restored.
status_t RestoreJob::RestoreItems() {
  for (const std::string& path : damagedEntries_)
    ReportEntry("Could not restore " + path + ": its entry in the file list is damaged.");
  size_t next = 0;
  while (!Host()->Canceled()) {
    // Each turn tells what the writer has finished, also during a pause, so progress does not wait
    // for the next file.
    TellRestored(false);
    if (Host()->Paused()) {
      snooze(kPausePoll);
      continue;
    }
    if (next >= items_.Count()) {
      TellRestored(true);
      if (verify_) Host()->SetLine(JobLine::kOperation, TextOf(kTextCurrentlyVerifying).c_str());
      return B_OK;
    }
    // Comes before the reading, so that the file about to be handed over finds room in the writer.
    MakeRoom();
    size_t index = next++;
    RestoreList::Entry item = items_.At(index);
    size_t left = items_.Count() - next;
    SetName(item.path);
    status_t status = ChangeSegment(item.mediaNumber);
    if (status != B_OK) {
      StopRun(TextOf(kTextMediaError) + " Segment " + std::to_string(item.mediaNumber) +
                  " cannot be opened: " + status_string(status) + ".",
              item, left);
      return status;
    }
    // A record that would begin at or past the end cannot exist: with an end of 5000, an offset of
    // 5000 is already too far. A negative end means that it is unknown.
    if (segmentEnd_ >= 0 && item.offset >= segmentEnd_) {
      next = SkipPastSegmentEnd(item, next);
      continue;
    }
    off_t sought = medium_->Seek(item.offset, SEEK_SET);
    if (sought != item.offset) {
      status = sought < 0 ? (status_t)sought : B_ERROR;
      StopRun(TextOf(kTextMediaError) + " It can no longer be read: " + status_string(status) + ".",
              item, left);
      return status;
    }
    status = RestoreItem(item);
    if (status == B_OK) {
      ToTell done{index, medium_->restoreHandedOver, medium_->Position() - item.offset};
      // Told at once only if nothing is waiting before it; otherwise it queues up behind the files
      // still being written, though it is finished itself.
      if (toTell_.empty() && !done.handedOver)
        Done(done);
      else
        toTell_.push_back(done);
    } else if (mediumGone_) {
      // RestoreItem leaves a lost medium unreported, so that it is told here, once, together with
      // all the entries that it costs.
      StopRun(TextOf(kTextMediaError) + " It can no longer be read: " + status_string(status) + ".",
              item, left);
      return status;
    }
  }
  // Cancelled: what was handed over is written and told.
  TellRestored(true);
  return B_OK;
}

status_t RestoreJob::RestoreItem(const RestoreList::Entry& item) {
  std::string stored = item.path;
  if (stored != "/" && !SoundComponents(stored)) {
    ReportInOrder("Could not restore " + stored +
                  ": the stored path is not a clean absolute path.");
    return B_BAD_VALUE;
  }
  // A volume's own root: the chosen folder stands for it.
  std::string relative = RelativeDestination(stored, mountPoints_);
  // The root itself has nothing to restore. The status only keeps it from being counted as done;
  // it is neither reported nor counted as a failure.
  if (relative.empty()) return B_BAD_VALUE;
  // A medium that is gone is reported once, by the caller.
  status_t status = CheckFileRecord();
  if (status != B_OK) {
    mediumGone_ = MediumIsGone(status);
    if (!mediumGone_) ReportInOrder(NoRecordText(item.path, status));
    return status;
  }
  // Read before RestoreFile, which consumes the record; afterwards the kind is needed for the
  // error text and for directories.
  uint32 kind = RecordKind();
  std::string destination = Destination(destinationPath_, item.path, mountPoints_);
  BPath path(destination.c_str());
  status = medium_->RestoreFile(&path);
  if (medium_->attributesLeftOut > 0) attributesLeftOut_++;
  if (status != B_OK) {
    // The same codes can come from the destination, so the medium is taken for lost only if it
    // reports that the failure was its own.
    mediumGone_ = medium_->mediumFailed && MediumIsGone(status);
    if (!mediumGone_)
      ReportInOrder(RestoreFailureText(item, destination, kind, status, MediumFacts()));
    return status;
  }
  if (kind == kKindDirectory) KeepDirectoryWritable(relative, destination);
  return B_OK;
}

// Sets up the threads and the memory for reading ahead. With one thread, or if no pool can be
// made, pool_ and writer_ stay empty and each file is written before the next is read. The medium
// has to be open already.
void RestoreJob::MakePool() {
  budget_ = RunWorkers::ReadAheadBudget(RestoreReadAhead::kDefaultBudget);
  int32 threads = RunWorkers::Threads(threads_);
  if (threads > 1) {
    pool_ = std::make_unique<CompressionPool>(threads);
    // A process that may make no more threads restores on its own.
    if (pool_->InitCheck() != B_OK) pool_.reset();
  }
  medium_->SetRestorePool(pool_.get(), budget_);
  if (!pool_) return;
  // The files being written hold a sixteenth of the budget, 16 MiB at most;
  // the read-ahead keeps within the rest.
  size_t writing = std::min(budget_ / 16, kMostWritingBytes);
  writer_ = std::make_unique<RestoreWriter>(pool_.get(), writing);
  medium_->SetRestoreWriter(writer_.get());
}

// Reads each restored entry's record once more and compares it with the file. With a pipeline the
// comparison runs ahead and the results come later; without one VerifyItem does it on the spot.
// Differences are counted as item errors and the run goes on; an error is returned only if the
// medium cannot be read on.
status_t RestoreJob::VerifyRestored() {
  std::unique_ptr<VerifyPipeline> pipeline =
      VerifyPipeline::Make(medium_.get(), pool_.get(), budget_);
  size_t next = 0;
  while (!Host()->Canceled()) {
    if (Host()->Paused()) {
      if (pipeline) pipeline->SetPaused(true);
      snooze(kPausePoll);
      continue;
    }
    // Tells what is finished and says whether there is room for another record. If there is not,
    // the loop starts over, so that a pause or a cancel is noticed meanwhile.
    if (pipeline && !pipeline->ReadyForMore(VerifiedTeller())) continue;
    if (next >= items_.Count()) break;
    size_t index = next++;
    // Failed in the restore and was reported there.
    if (!items_.Restored(index)) continue;
    RestoreList::Entry item = items_.At(index);
    SetName(item.path);
    // What was read of the segment before is told before anything of the
    // next one, or of a medium that cannot go on.
    if (pipeline && item.mediaNumber != medium_->mediaNumber)
      TellVerifiedAhead(pipeline.get(), true);
    status_t status = ChangeSegment(item.mediaNumber);
    if (status != B_OK) {
      ShowAlert(TextOf(kTextMediaError) + " Segment " + std::to_string(item.mediaNumber) +
                    " cannot be opened: " + status_string(status) + ". The verification stops at " +
                    item.path + ".",
                AlertIcon::kStop);
      return status;
    }
    off_t sought = medium_->Seek(item.offset, SEEK_SET);
    if (sought != item.offset) {
      if (pipeline) TellVerifiedAhead(pipeline.get(), true);
      status = sought < 0 ? (status_t)sought : B_ERROR;
      ShowAlert(TextOf(kTextMediaError) + " It can no longer be read: " + status_string(status) +
                    ". The verification stops at " + item.path + ".",
                AlertIcon::kStop);
      return status;
    }
    std::string destination = Destination(destinationPath_, item.path, mountPoints_);
    if (destination.empty()) continue;
    VerifyItem(item, destination, pipeline.get());
  }
  // After a cancel the outstanding results are dropped, not waited for.
  if (pipeline && !Host()->Canceled()) TellVerifiedAhead(pipeline.get(), true);
  return B_OK;
}

// Takes one of three ways: a record that cannot be found is an outcome known at once, one that
// fits in memory goes to the pipeline, and anything else is compared here. An outcome is told
// directly only if there is no pipeline or all of its earlier ones have been told, so the order
// holds.
void RestoreJob::VerifyItem(const RestoreList::Entry& item, const std::string& destination,
                            VerifyPipeline* pipeline) {
  VerifyPipeline::Outcome outcome;
  off_t before = item.offset;
  status_t status = CheckFileRecord();
  if (status != B_OK) {
    // The stored path, as the message is about the record on the medium; the outcomes further down
    // carry the path of the restored file.
    outcome.path = item.path;
    outcome.mediumUnread = true;
    outcome.status = status;
    if (pipeline)
      pipeline->AddKnown(std::move(outcome));
    else
      TellVerified(outcome);
    return;
  }
  outcome.path = destination;
  off_t bodyStart = medium_->Position();
  if (pipeline && bodyStart >= 0) {
    std::vector<uint8> body = pipeline->SpareBody();
    bool tooLarge = false;
    status = medium_->ReadRecordBody(pipeline->LargestHeld(), &body, &tooLarge);
    if (status == B_OK && !tooLarge) {
      // The pipeline adds what the verify reads of the body.
      outcome.bytes = bodyStart - before;
      pipeline->Add(std::move(outcome), std::move(body));
      return;
    }
    // Too long to hold, or damaged: verified here as on one thread (which
    // says where the damage lies), once every record before is told.
    TellVerifiedAhead(pipeline, true);
    // The attempt above has moved the medium, and VerifyFile has to start at the beginning of the
    // body.
    off_t at = medium_->Seek(bodyStart, SEEK_SET);
    if (at != bodyStart) {
      outcome.status = at < 0 ? static_cast<status_t>(at) : B_IO_ERROR;
      outcome.bytes = medium_->Position() - before;
      TellVerified(outcome);
      return;
    }
  }
  BPath path(destination.c_str());
  outcome.status = medium_->VerifyFile(&path);
  outcome.bytes = medium_->Position() - before;
  TellVerified(outcome);
}

// A record that could not be read counts as an error and adds no progress. A file that differs
// counts as an error too, but its bytes were read and go into the progress.
void RestoreJob::TellVerified(const VerifyPipeline::Outcome& outcome) {
  if (outcome.mediumUnread) {
    ShowAlert(NoRecordText(outcome.path, outcome.status), AlertIcon::kWarning);
    CountItemError();
    return;
  }
  if (outcome.status != B_OK) {
    ShowAlert(FillText(TextOf(kTextVerifyError).c_str(), outcome.path.c_str()),
              AlertIcon::kWarning);
    CountItemError();
  }
  Host()->ItemDone(outcome.bytes + outcome.bodyRead);
}

void RestoreJob::TellVerifiedAhead(VerifyPipeline* pipeline, bool all) {
  pipeline->TellOutcomes(all, VerifiedTeller());
}

// The teller refers to this job, so it must not be kept beyond the job's life.
VerifyPipeline::Teller RestoreJob::VerifiedTeller() {
  return [this](const VerifyPipeline::Outcome& outcome) { TellVerified(outcome); };
}

// Plays the file "restore complete" from the database root folder; without a root or without the
// file the job ends silently.
void RestoreJob::PlayCompletionSound() {
  const char* root = GDatabase::Root();
  if (root == nullptr) return;
  BPath sound(root, "restore complete");
  if (sound.InitCheck() == B_OK && BEntry(sound.Path()).Exists()) Host()->PlaySound(sound.Path());
}
