// GDatabase: the small persistent key/value store that holds every record of
// the system (catalogs, media, selectors, events, file lists). One file per
// database, made of a chain of locator pages and append-only item records;
// docs/item-store.md describes the file byte by byte.
// Threads: one thread at a time per object, and the store takes no lock of its
// own on a file; the root (Initialize) and the clock are process-wide, set once
// at start-up before other threads open databases.
#pragma once

#include <ctime>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/DataIO.h"
#include "platform/SupportDefs.h"
#include "store/LocatorPage.h"

#include "store/SlotIndex.h"

class BPath;
class WriteBehindIO;

class GDatabase {
 public:
  // Open flags.
  static constexpr uint32 kCreate = 0x1;    // create the file when missing
  static constexpr uint32 kErase = 0x2;     // start again from an empty file
  static constexpr uint32 kReadOnly = 0x4;  // never write
  // Gather writes in memory and write them in large pieces (at the latest
  // on Close). For a database written item after item, such as a run's file
  // list: a crash before Close may lose the items written since the last
  // piece went out, and a failed write may surface only at a later write or
  // at Close, which then reports it.
  static constexpr uint32 kWriteBehind = 0x8;

  static constexpr int32 kRecordMagic = 0x4D616769;
  static constexpr int32 kRecordHeaderSize = 12;
  static constexpr const char* kFileType = "application/x-vnd.Tandro-database";

  explicit GDatabase(const char* name);
  virtual ~GDatabase();

  // Sets the folder that database names are relative to. An invalid path
  // leaves a root set earlier unchanged. Returns whether a root is set
  // (B_OK, or the error of the unset root).
  [[nodiscard]] static status_t Initialize(const BPath& root);
  [[nodiscard]] static status_t Initialize(const char* root);
  // Forgets the root, as in a process that never called Initialize.
  static void ForgetRoot();
  // The root folder, or null when none is set.
  static const char* Root();

  // Opens root/name; flags as above. A file that is not in the store's
  // format (DatabaseCheck) is never written: a read-only open leaves it and
  // returns B_DAMAGED_DATABASE; any other open moves it aside (MovedAsideAs)
  // and returns B_DATABASE_MOVED_ASIDE, so that the next open starts a new
  // database in its place, except that an erasing open, which starts a new
  // one anyway, then goes on and succeeds (when the file cannot be moved,
  // B_DAMAGED_DATABASE and nothing is erased). Each time a DamageNotice is
  // noted. A database opened here that meets damage later (the file changed
  // under it) refuses every write with B_DAMAGED_DATABASE.
  [[nodiscard]] status_t Open(uint32 flags);
  // Opens a database held in a stream instead of a named file (the stream is
  // taken over) and takes it as it is, unchecked. kCreate means nothing here;
  // kErase and kReadOnly as for Open.
  [[nodiscard]] status_t OpenStream(BPositionIO* stream, uint32 flags);
  // B_OK, or the failure of writing out what kWriteBehind gathered.
  [[nodiscard]] status_t Close();
  // The name the last Open moved the damaged file aside to, or "".
  const std::string& MovedAsideAs() const { return movedAsideAs_; }
  // Renames root/name to "<name>.damaged-<YYYY-MM-DD>" (local date), or with
  // "-2", "-3" … after it when that name is taken; never replaces a file.
  [[nodiscard]] static status_t SetAside(const char* name, std::string* movedAs);
  // The clock that dates moved-aside files; null gives back the system's.
  static void SetClock(time_t (*clock)());
  bool IsOpen() const { return file_ != nullptr; }

  // On success *data is a malloc'd block the caller frees.
  [[nodiscard]] status_t ReadItem(const char* key, void** data, long* size);
  [[nodiscard]] status_t WriteItem(const char* key, const void* data, long size);
  [[nodiscard]] status_t RemoveItem(const char* key);

  // A walk: Iter(), then Next() until it returns non-zero. Items come page
  // by page, slot by slot. key may be null; otherwise *key is a malloc'd copy.
  [[nodiscard]] status_t Iter();
  [[nodiscard]] status_t Rewind();
  [[nodiscard]] status_t Next(char** key, void** data, long* size);

  // Writes the named database file, and the root folder's entry of it,
  // through to the device: a database closed and synced outlasts a crash of
  // the machine. B_ENTRY_NOT_FOUND when the file is missing.
  [[nodiscard]] static status_t SyncFile(const char* name);

  // The sum of the key's bytes modulo 0x7FFFFFFF; -1 for a null key.
  static long Hash(const unsigned char* key);

 private:
  struct PageState {
    uint16 freeCount = 0;
    uint16 firstFreeHint = 0;  // no free slot lies below it
  };
  struct RecordHeader {
    int64 offset = 0;
    int32 keyLength = 0;
    int32 dataLength = 0;
  };

  void CloseAfterFailedOpen();
  [[nodiscard]] status_t LoadChain();
  LocatorPage* ReadLocatorPage();
  static bool OverlapsLoadedPage(const std::set<int64>& pageOffsets, int64 offset);
  void BuildIndex();
  [[nodiscard]] status_t InitializeEmptyFile();

  struct KeyFacts {
    size_t length = 0;
    int32 hash = 0;
    uint64 digest = 0;
  };
  static KeyFacts FactsOf(const char* key);
  bool FindItem(const char* key, long& page, long& slot, RecordHeader* header = nullptr);
  bool FindItem(const char* key, const KeyFacts& facts, long& page, long& slot,
                RecordHeader* header);
  void ResolvePending(int32 hash);
  void ResolveAllPending();
  bool ResolveSlot(int64 slotId, int32 hash, bool windowed);
  bool SlotHoldsKey(int64 slotId, const char* key, int32 keyLength, RecordHeader* header);
  bool FindUnused(long& page, long& slot);
  [[nodiscard]] status_t AppendPage();

  [[nodiscard]] status_t SetSlotOnDisk(int32 page, int32 slot, int32 hash, int64 offset);
  void NoteSlotFilled(int32 page, int32 slot);
  void NoteSlotReleased(int32 page, int32 slot);
  bool RecordExtentIsSound(const RecordHeader& header);
  [[nodiscard]] status_t WriteInPlace(const RecordHeader& header, const char* key, const void* data,
                                      int32 size);
  [[nodiscard]] status_t AppendRecord(const char* key, int32 keyLength, const void* data,
                                      int32 size, int64* recordOffset);

  [[nodiscard]] ssize_t Fetch(int64 offset, size_t size);
  [[nodiscard]] ssize_t FetchForWalk(int64 offset);
  [[nodiscard]] status_t ReadBlock(int64 at, int32 length, bool terminate, void** block);
  struct Part {
    const void* bytes;
    int32 length;
  };
  [[nodiscard]] status_t WriteParts(int64 at, const Part* parts, int partCount);
  void RefreshFileSize();

  static uint64 Digest(const char* key, size_t length);
  static int64 SlotId(int32 page, int32 slot) {
    return int64(page) * LocatorPage::kSlotCount + slot;
  }

  // For an erasing open: B_OK (or the open's error) for a sound or missing
  // file, B_DATABASE_MOVED_ASIDE, or B_DAMAGED_DATABASE when the damaged
  // file could not be moved.
  [[nodiscard]] status_t SetAsideWhenDamaged(const char* path);
  void NoteDamage();

  char* name_ = nullptr;
  std::string movedAsideAs_;
  // The file passed the check at Open; damage met afterwards means it
  // changed under this object, which then refuses to write to it.
  bool checked_ = false;
  bool damageMet_ = false;
  std::unique_ptr<BPositionIO> file_;
  WriteBehindIO* writeBehind_ = nullptr;  // file_, when writes are gathered
  bool readOnly_ = false;
  int64 fileSize_ = 0;

  std::vector<std::unique_ptr<LocatorPage>> pages_;
  std::vector<PageState> pageStates_;
  std::set<int32> pagesWithFree_;
  SlotIndex index_;
  // Occupied slots whose keys have not been read yet, by hash.
  std::unordered_map<int32, std::vector<int64>> pending_;
  size_t pendingTotal_ = 0;
  size_t resolutionReads_ = 0;

  std::vector<uint8> scratch_;
  int64 scratchOffset_ = 0;
  size_t scratchCount_ = 0;

  int32 iterPage_ = 0;
  int32 iterSlot_ = 0;

  GDatabase(const GDatabase&) = delete;
  GDatabase& operator=(const GDatabase&) = delete;
};
