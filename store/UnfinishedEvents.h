// UnfinishedEvents: the marks of a catalog's backup runs that have not
// finished, kept in "<catalog> unfinished.db" beside its events database
// (key: the run's file-list name; value: the run's 272-byte GBackupEvent).
// A run marks its event before it writes it and takes the mark away once its
// file list is on disk, so a run killed on the way leaves its mark behind.
// Every run of the catalog holds the marks' lock shared for its whole
// length: whoever holds it alone knows that no mark belongs to a run still
// going. docs/records.md describes the file.
#pragma once

#include <string>
#include <vector>

#include "platform/SharingLock.h"
#include "platform/SupportDefs.h"
#include "store/GBackupEvent.h"

class UnfinishedEvents {
 public:
  explicit UnfinishedEvents(const char* catalog);

  // Takes the marks' lock alone when no run of the catalog holds it; B_BUSY
  // when one does.
  [[nodiscard]] status_t TryHoldAlone();
  // Takes the lock shared, as every run does for its whole length (waiting
  // only while someone repairs); the lock held alone becomes shared.
  [[nodiscard]] status_t HoldShared();
  void Release() {
    lock_.Release();
    lockOpen_ = false;
  }

  // Marks the run's event, on disk before it returns.
  [[nodiscard]] status_t Mark(const GBackupEvent& event);
  // Takes the mark of one file list away, on disk before it returns; B_OK
  // when there was none.
  [[nodiscard]] status_t Unmark(const char* fileListName);
  // The marked events in the store's order; none when nothing was marked.
  [[nodiscard]] status_t List(std::vector<GBackupEvent>* events);

  const std::string& Name() const { return name_; }

 private:
  [[nodiscard]] status_t OpenLock();

  std::string name_;  // "" when the catalog's name cannot name the file
  SharingLock lock_;
  bool lockOpen_ = false;
};
