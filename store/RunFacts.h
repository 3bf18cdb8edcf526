// RunFacts: what one backup run of a catalog did, kept beside its event in
// "<catalog> runs.db" (key: the event's file-list name) so that the 272-byte
// event stays as it is: the kind of run, how it ended, what it wrote and how
// long it took. 48 bytes, little-endian (docs/records.md).
#pragma once

#include <cstddef>
#include <string>

#include "platform/SupportDefs.h"

struct RunFacts {
  static constexpr size_t kFlatSize = 48;
  static constexpr uint32 kVersion = 1;

  enum Kind : uint8 { kIncremental = 0, kFull = 1 };
  // kUnfinished: stored when the event is written; a run killed on the way
  // leaves it so.
  enum Ending : uint8 { kFinished = 0, kCanceled = 1, kFailed = 2, kUnfinished = 3 };

  uint8 kind = kIncremental;
  uint8 ending = kFinished;
  int64 files = 0;       // records written (nodes)
  int64 bytes = 0;       // bytes those records take on the medium
  int64 mediumSize = 0;  // the medium's length after the run (0: unknown)
  int32 warnings = 0;    // warnings shown
  int32 errors = 0;      // entries left out or not verified
  int32 elapsed = 0;     // seconds from the run's start to its end

  void Flatten(uint8 bytes[kFlatSize]) const;
  // B_BAD_DATA unless size is kFlatSize and the version is known.
  static status_t Unflatten(const void* data, size_t size, RunFacts* facts);

  const char* KindText() const { return kind == kFull ? "full" : "incremental"; }
  const char* EndingText() const;

  // "<catalog> runs.db".
  static status_t MakeDatabaseName(char* buffer, const char* catalog);
  // Stores the facts of the run whose file list is named event.
  static status_t Store(const char* catalog, const char* event, const RunFacts& facts);
  // B_ENTRY_NOT_FOUND when the run left none (killed, or older than them).
  static status_t Load(const char* catalog, const char* event, RunFacts* facts);
};
