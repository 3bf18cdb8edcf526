/*
 * Rebuilds the file lists of marked events from the medium and takes the marks away. For each
 * event Repair runs three steps, each only if the one before succeeded: Rescan feeds the backup
 * set's records through a FileListRewriter into the list, StoreEvent writes the event's record,
 * and the mark is removed. List and event are synced to disk before the mark goes, so a repair
 * broken off on the way can be run again. Failures come back both as a status and as a sentence
 * for the user.
 */
#include "jobs/EventRepair.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include "media/Backer.h"
#include "media/BackupSetSink.h"
#include "media/MediaFactory.h"
#include "platform/Errors.h"
#include "platform/StorageDefs.h"
#include "store/DatabaseNames.h"
#include "store/GCatalog.h"
#include "store/GDatabase.h"
#include "store/GMedia.h"
#include "store/RecordStore.h"
#include "store/UnfinishedEvents.h"

namespace {

// Rewrites one event's file list from the records of its backup set.
class FileListRewriter : public BackupSetSink {
 public:
  // Only names the list; the file is not opened until BeginBackupSet has recognised the set.
  FileListRewriter(const std::string& catalog, const GBackupEvent& event)
      : catalog_(catalog), event_(event), list_(event.fileListName) {}

  status_t BeginBackupSet(const BackupSetFound& set) override {
    // Both catalog name and backup time must match before the open below, which erases the old
    // list. A wrong set at this position therefore leaves the list untouched, and otherSet_ tells
    // Rescan why the scan was refused.
    if (set.catalogName == nullptr || catalog_ != set.catalogName ||
        set.backupTime != event_.backupTime) {
      otherSet_ = true;
      return B_MISMATCHED_VALUES;
    }
    status_t status = list_.Open(GDatabase::kCreate | GDatabase::kErase | GDatabase::kWriteBehind);
    if (status != B_OK) {
      // The caller gets a plain -1; the real status stays in failure_ and is handed out by
      // WriteFailure.
      NoteFailure(status);
      return -1;
    }
    return B_OK;
  }

  void AddFileEntry(const char* path, const GFileEntry& position, bool keepFirst) override {
    if (!list_.IsOpen() || path == nullptr) return;
    // With keepFirst a path already in the list keeps its earlier position. The item is read only
    // to learn whether it exists, and the buffer ReadItem hands back must be freed here.
    if (keepFirst) {
      void* data = nullptr;
      long size = 0;
      if (list_.ReadItem(path, &data, &size) == B_OK) {
        free(data);
        return;
      }
    }
    uint8 bytes[GFileEntry::kFlatSize];
    position.Flatten(bytes);
    status_t status = list_.WriteItem(path, bytes, sizeof(bytes));
    // Counts successful writes, so a path written twice without keepFirst counts twice.
    if (status == B_OK) entries_++;
    NoteFailure(status);
  }

  void EndBackupSet() override {
    // An error on closing counts like a failed write. The list is not open when BeginBackupSet
    // refused the set.
    if (list_.IsOpen()) NoteFailure(list_.Close());
  }

  bool Cancelled() override { return false; }
  status_t WriteFailure() const override { return failure_; }

  bool OtherSet() const { return otherSet_; }
  int64 Entries() const { return entries_; }

 private:
  void NoteFailure(status_t status) {
    // Keeps the first failure; later ones, and B_OK, change nothing.
    if (failure_ == B_OK && status != B_OK) failure_ = status;
  }

  std::string catalog_;
  GBackupEvent event_;
  GDatabase list_;
  int64 entries_ = 0;
  bool otherSet_ = false;
  status_t failure_ = B_OK;
};

std::string Entries(int64 count) {
  return std::to_string(count) + (count == 1 ? " entry" : " entries");
}

std::string Location(const GMedia* media) {
  const char* location = media != nullptr ? media->location.Path() : nullptr;
  return location != nullptr ? location : "";
}

// Where the event's backup set was to be, in words.
std::string Place(const GBackupEvent& event, const GMedia* media) {
  // For offset 4096, piece 2 and the path /mnt/a this gives "offset 4096 of piece 2 of the medium
  // /mnt/a". A mediaNumber of 0 drops the piece, and a missing or empty path drops the medium.
  std::string place = "offset " + std::to_string((long long)event.position.offset);
  if (event.position.mediaNumber != 0)
    place += " of piece " + std::to_string(event.position.mediaNumber);
  const char* location = media != nullptr ? media->location.Path() : nullptr;
  if (location != nullptr && *location != '\0') place += std::string(" of the medium ") + location;
  return place;
}

}  // namespace

// marks is borrowed, not owned, and must outlive this object.
EventRepair::EventRepair(const std::string& catalog, UnfinishedEvents* marks)
    : catalog_(catalog), marks_(marks) {}

status_t EventRepair::RepairAll(std::vector<std::string>* reports) {
  std::vector<GBackupEvent> events;
  status_t status = marks_->List(&events);
  if (status != B_OK) {
    reports->push_back("The marks of the unfinished runs of the catalog " + catalog_ + " (" +
                       marks_->Name() + ") cannot be read: " + status_string(status) +
                       std::string("."));
    return status;
  }
  status_t first = B_OK;
  // The loop walks a copy of the marks, so Repair may unmark events as it goes. A failed event
  // does not stop the others; the first failure is what is returned.
  for (const GBackupEvent& event : events) {
    std::string report;
    status = Repair(event, &report);
    reports->push_back(report);
    if (first == B_OK && status != B_OK) first = status;
  }
  return first;
}

status_t EventRepair::RepairCatalog(const std::string& catalog,
                                    std::function<Backer*(GMedia*)> maker,
                                    std::vector<std::string>* reports) {
  UnfinishedEvents marks(catalog.c_str());
  status_t status = marks.TryHoldAlone();
  if (status != B_OK) return status;
  // repair only borrows marks, which is declared before it and so outlives it. An empty maker
  // makes Rescan fall back on MakeBacker.
  EventRepair repair(catalog, &marks);
  repair.SetMediumMaker(std::move(maker));
  return repair.RepairAll(reports);
}

bool EventRepair::StillUnfinished(const std::string& catalog, const std::string& event,
                                  std::string* why) {
  UnfinishedEvents marks(catalog.c_str());
  if (marks.TryHoldAlone() != B_OK)
    return false;  // a run of the catalog is going, or nothing can be marked
  std::vector<GBackupEvent> events;
  status_t status = marks.List(&events);
  // Marks that cannot be read count as unfinished, since nothing then shows that the list is
  // complete.
  bool marked = status != B_OK;
  for (const GBackupEvent& unfinished : events) marked = marked || event == unfinished.fileListName;
  if (marked)
    *why = "The event " + event + " of the catalog " + catalog +
           " was not finished and its file list could not be rebuilt from the medium.";
  return marked;
}

status_t EventRepair::Repair(const GBackupEvent& event, std::string* report) {
  std::string name = event.fileListName;
  int64 entries = 0;
  std::string reason;
  status_t status = Rescan(event, &entries, &reason);
  if (status == B_OK) {
    // Reached only once the file list is on disk, so the stored event does not point to a list
    // that is still unwritten.
    status = StoreEvent(event);
    if (status != B_OK)
      reason = std::string("the event could not be stored: ") + status_string(status);
  }
  if (status == B_OK) {
    // Must stay last: while the mark stands, a crash or failure in an earlier step leaves the
    // event to be repaired again.
    status = marks_->Unmark(name.c_str());
    if (status != B_OK)
      reason =
          "its mark in " + marks_->Name() + " could not be taken away: " + status_string(status);
  }
  if (status == B_OK) {
    *report = "The event " + name + " was not finished; its file list was rebuilt from the " +
              "medium: " + Entries(entries) + ".";
    return B_OK;
  }
  *report = "The event " + name + " was not finished, and its file list could not be rebuilt " +
            "from the medium: " + reason + ". It stays marked as not finished; rebuilding the " +
            "catalog from its medium (Repair, or veskctl rebuild) brings it back.";
  return status;
}

status_t EventRepair::Rescan(const GBackupEvent& event, int64* entries, std::string* reason) {
  std::unique_ptr<GCatalog> catalog(LoadRecord<GCatalog>(kCatalogsDatabase, catalog_.c_str()));
  if (!catalog) {
    *reason = "the catalog " + catalog_ + " cannot be read";
    return B_ENTRY_NOT_FOUND;
  }
  // Declared before medium and so destroyed after it, which keeps the GMedia alive for as long as
  // the Backer made from it.
  std::unique_ptr<GMedia> media(catalog->GetMedia());
  if (!media) {
    *reason = std::string("the catalog's media item ") + (catalog->media ? catalog->media : "") +
              " cannot be read";
    return B_ENTRY_NOT_FOUND;
  }
  status_t status = B_OK;
  // Only MakeBacker fills in status. A maker that returns null leaves it at B_OK, hence the
  // B_ERROR given back below.
  std::unique_ptr<Backer> medium(makeMedium_ ? makeMedium_(media.get())
                                             : MakeBacker(media.get(), &status));
  if (!medium) {
    *reason = std::string("the medium cannot be made") +
              (status != B_OK ? std::string(": ") + status_string(status) : std::string());
    return status != B_OK ? status : B_ERROR;
  }
  FileListRewriter rewriter(catalog_, event);
  status = medium->RescanBackupSet(event.position, &rewriter);
  if (status == B_OK) {
    // Syncs only after a complete scan. One that breaks off after BeginBackupSet leaves a partly
    // filled list, which the remaining mark covers.
    status_t synced = GDatabase::SyncFile(event.fileListName);
    if (synced != B_OK) {
      *reason = std::string("the file list ") + event.fileListName +
                " could not be written to disk: " + status_string(synced);
      return synced;
    }
    *entries = rewriter.Entries();
    return B_OK;
  }
  // The flag is asked before the status, because it knows for certain that the sink refused the
  // set, whatever status the medium returned for it.
  if (rewriter.OtherSet())
    *reason = "another backup set than this event's begins at " + Place(event, media.get());
  else if (status == B_BAD_DATA || status == B_ERROR)
    *reason = "no backup set begins at " + Place(event, media.get());
  else if (status == B_ENTRY_NOT_FOUND)
    *reason =
        "the medium " + Location(media.get()) + " is not there (" + status_string(status) + ")";
  else if (status == B_UNSUPPORTED)
    *reason = "this kind of medium cannot be scanned one backup set at a time";
  else
    *reason = "reading " + Place(event, media.get()) + " failed (" + status_string(status) + ")";
  return status;
}

// A mark made just before its event was written stands for the event.
status_t EventRepair::StoreEvent(const GBackupEvent& event) {
  char eventsName[B_FILE_NAME_LENGTH];
  status_t status = MakeEventsName(eventsName, catalog_.c_str());
  if (status != B_OK) return status;
  GDatabase events(eventsName);
  // kCreate because the run may have ended before the events database existed.
  status = events.Open(GDatabase::kCreate);
  if (status != B_OK) return status;
  uint8 bytes[GBackupEvent::kFlatSize];
  event.Flatten(bytes);
  // The key is the file list's name, the same name that Unmark takes and StillUnfinished compares.
  status = events.WriteItem(event.fileListName, bytes, sizeof(bytes));
  // Closes even after a failed write, whose status then wins over that of the close.
  status_t closed = events.Close();
  if (status == B_OK) status = closed;
  return status == B_OK ? GDatabase::SyncFile(eventsName) : status;
}
