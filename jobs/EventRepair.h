// EventRepair: mends the backup events of one catalog whose runs did not
// finish (a run killed on the way leaves its event marked, and its file list
// short or empty, since the list reaches the disk at the run's end). Each
// marked event's file list is rewritten from the medium: a scan of that one
// backup set, from the event's backup header up to the next set's header or
// the end of the medium, keeping every complete record. A repaired event
// loses its mark; one that cannot be repaired keeps it and is said so, with
// the reason and the rebuild as the way back. The next run of the catalog,
// `veskctl events` and the restore dialog repair before they go on.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/SupportDefs.h"
#include "store/GBackupEvent.h"

class Backer;
class GMedia;
class UnfinishedEvents;

class EventRepair {
 public:
  // marks: the catalog's marks, with their lock held alone by the caller.
  EventRepair(const std::string& catalog, UnfinishedEvents* marks);

  // Makes the catalog's medium instead of MakeBacker.
  void SetMediumMaker(std::function<Backer*(GMedia*)> maker) { makeMedium_ = std::move(maker); }

  // Repairs every marked event; one line of text per event, repaired or
  // not, goes to reports. B_OK when every one was repaired (or none was
  // marked), else the first failure; a failure to read the marks reports
  // that alone.
  status_t RepairAll(std::vector<std::string>* reports);

  // For those who do not run the catalog: takes the marks' lock alone and
  // repairs. A run of the catalog that is going keeps the lock, and then
  // nothing is looked at (B_BUSY, no report): its mark is its own.
  static status_t RepairCatalog(const std::string& catalog, std::function<Backer*(GMedia*)> maker,
                                std::vector<std::string>* reports);

  // Whether the event is still marked as not finished after a repair (its
  // file list cannot be trusted); *why then says so. An event of a run that
  // is going is not.
  static bool StillUnfinished(const std::string& catalog, const std::string& event,
                              std::string* why);

 private:
  status_t Repair(const GBackupEvent& event, std::string* report);
  status_t Rescan(const GBackupEvent& event, int64* entries, std::string* reason);
  status_t StoreEvent(const GBackupEvent& event);

  std::string catalog_;
  UnfinishedEvents* marks_;
  std::function<Backer*(GMedia*)> makeMedium_;
};
