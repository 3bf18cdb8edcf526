// BQuery: the platform's file query. Linux has no query service, so a query
// walks its volume (never leaving it) and returns the entries whose name,
// size, modification time and attributes satisfy the predicate. The
// predicate language (docs/query.md) is the selector language plus
// attribute comparisons and `!`. Every entry is judged by its own status: a
// symbolic link by the link itself, so a link whose target is missing is an
// entry like any other.
//
// An incremental backup limits the query to what changed since its previous
// run with SetChangedSince; that cut-off is the run's, not part of the
// predicate.
//
// A caller that will keep only the entries inside some directories (the
// selector's filter directories, tested on whole path components) can hand
// them over with SetFilterDirectories: then only those subtrees are walked,
// and the entries returned are exactly those a walk of the whole volume
// would give after that filter, the filter directories themselves included.
#pragma once

#include <ctime>
#include <string>
#include <vector>

#include "platform/EntryRef.h"
#include "platform/QueryPredicate.h"
#include "platform/SupportDefs.h"
#include "platform/VolumeWalk.h"

class BEntry;
class BVolume;

class BQuery {
 public:
  BQuery() = default;
  ~BQuery() = default;
  BQuery(const BQuery&) = delete;
  BQuery& operator=(const BQuery&) = delete;

  // B_BAD_VALUE for a predicate that does not parse (the query then has
  // none); B_NOT_ALLOWED once fetched.
  status_t SetPredicate(const char* expression);
  // The predicate text; B_NO_INIT without one. buffer holds length bytes
  // (B_BAD_VALUE when the text does not fit).
  status_t GetPredicate(char* buffer, size_t length) const;
  size_t PredicateLength() const;

  // B_BAD_VALUE for a volume that is not mounted; B_NOT_ALLOWED once fetched.
  status_t SetVolume(const BVolume* volume);

  // Limits the walk to these directories (see above); an empty list walks
  // the whole volume. B_NOT_ALLOWED once fetched.
  status_t SetFilterDirectories(const std::vector<std::string>& directories);
  status_t AddFilterDirectory(const char* directory);

  // Returns only entries whose modification time or status-change time is
  // at or after since (whole seconds; see platform/ChangeCutoff.h); 0, the
  // default, returns every entry the predicate selects. B_NOT_ALLOWED once
  // fetched.
  status_t SetChangedSince(time_t since);
  time_t ChangedSince() const { return changedSince_; }

  // Starts the query. B_NO_INIT without a predicate or a volume;
  // B_NOT_ALLOWED when already fetched; B_ENTRY_NOT_FOUND on a volume
  // without extended attributes when the predicate names an attribute other
  // than name, size and last_modified.
  status_t Fetch();

  // The next entry that satisfies the predicate (with traverse, a link is
  // followed to its target). B_ENTRY_NOT_FOUND when there are no more;
  // B_NO_INIT before Fetch.
  status_t GetNextEntry(BEntry* entry, bool traverse = false);
  status_t GetNextRef(entry_ref* ref);
  // A directory the walk found but could not read (removed, renamed or
  // replaced before its turn, unreadable): its path and the reason, oldest
  // first; false when none is left. Its entries were not returned.
  bool TakeLostDirectory(std::string* path, status_t* reason) {
    return walk_.TakeLostDirectory(path, reason);
  }

  // Forgets predicate, volume, filter directories and the walk.
  status_t Clear();

 private:
  // One place the fetched query walks: optionally the filter directory's own
  // entry, then optionally everything below it.
  struct Root {
    std::string path;
    bool candidate = false;  // the directory's own entry is a candidate
    bool descend = false;
  };

  void PlanRoots();
  bool WholeWalkReaches(const std::string& directory) const;

  QueryPredicate predicate_;
  bool hasVolume_ = false;
  dev_t device_ = 0;
  std::string mountPoint_;
  std::vector<std::string> filterDirectories_;
  time_t changedSince_ = 0;

  bool fetched_ = false;
  std::vector<Root> roots_;
  size_t nextRoot_ = 0;
  bool walking_ = false;
  VolumeWalk walk_;
};
