#include "store/GDatabase.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string_view>

#include "platform/Directory.h"
#include "platform/Entry.h"
#include "platform/File.h"
#include "platform/NodeInfo.h"
#include "platform/Path.h"
#include "store/DamageNotice.h"
#include "store/DatabaseCheck.h"
#include "store/WriteBehindIO.h"

namespace {

// The class-wide database root; not initialised while unset.
BPath gDatabaseRoot;

time_t SystemTime() { return time(nullptr); }
// Dates the files a damaged database is moved aside to.
time_t (*gClock)() = SystemTime;

constexpr size_t kScratchSize = 4096;
// How much of an item's data a lookup reads together with its key.
constexpr size_t kSpeculativeData = 64;
// A walk reads records in windows of this size: records lie one after the
// other in the file, mostly in the order of the walk.
constexpr size_t kWalkWindow = 65536;
// What reading one key on its own costs, in bytes of a sequential pass.
constexpr size_t kResolutionReadCost = 4096;

int32 DecodeInt32(const uint8* bytes) {
  return static_cast<int32>(uint32(bytes[0]) | uint32(bytes[1]) << 8 | uint32(bytes[2]) << 16 |
                            uint32(bytes[3]) << 24);
}

void EncodeInt32(uint8* bytes, int32 value) {
  uint32 bits = static_cast<uint32>(value);
  for (int i = 0; i < 4; i++) bytes[i] = static_cast<uint8>(bits >> (8 * i));
}

bool IsBareFileName(const char* name) {
  return name[0] != '\0' && strchr(name, '/') == nullptr && strcmp(name, ".") != 0 &&
         strcmp(name, "..") != 0;
}

}  // namespace

GDatabase::GDatabase(const char* name) : name_(name != nullptr ? strdup(name) : nullptr) {}

// An owner that wants to hear whether gathered writes went out calls Close
// first; by now nothing is left to tell.
GDatabase::~GDatabase() {
  (void)Close();
  free(name_);
}

status_t GDatabase::Initialize(const BPath& root) {
  if (root.InitCheck() == B_OK) gDatabaseRoot = root;
  return gDatabaseRoot.InitCheck();
}

status_t GDatabase::Initialize(const char* root) {
  BPath path;
  if (root != nullptr) path.SetTo(root);
  return Initialize(path);
}

void GDatabase::ForgetRoot() { gDatabaseRoot.Unset(); }

const char* GDatabase::Root() { return gDatabaseRoot.Path(); }

status_t GDatabase::SyncFile(const char* name) {
  if (name == nullptr || gDatabaseRoot.InitCheck() != B_OK) return B_NO_INIT;
  if (!IsBareFileName(name)) return B_BAD_VALUE;
  BPath path(gDatabaseRoot);
  status_t status = path.Append(name);
  if (status != B_OK) return status;
  BFile file(path.Path(), B_READ_ONLY);
  status = file.InitCheck();
  if (status == B_OK) status = file.Sync();
  if (status != B_OK) return status;
  BDirectory folder(gDatabaseRoot.Path());
  status = folder.InitCheck();
  return status == B_OK ? folder.Sync() : status;
}

long GDatabase::Hash(const unsigned char* key) {
  if (key == nullptr) return -1;
  uint64 sum = 0;
  for (const unsigned char* byte = key; *byte != 0; byte++) sum += *byte;
  return static_cast<long>(sum % 0x7FFFFFFF);
}

uint64 GDatabase::Digest(const char* key, size_t length) {
  return std::hash<std::string_view>{}(std::string_view(key, length));
}

// ---------------------------------------------------------------------------
// Opening and closing

status_t GDatabase::Open(uint32 flags) {
  movedAsideAs_.clear();
  // Writes gathered under the previous open that cannot go out are lost:
  // that is what the caller hears of.
  status_t closed = Close();
  if (closed != B_OK) return closed;
  if (name_ == nullptr || gDatabaseRoot.InitCheck() != B_OK) return B_NO_INIT;
  if (!IsBareFileName(name_)) return B_BAD_VALUE;
  bool readOnly = (flags & kReadOnly) != 0;
  // A read-only open must not create or truncate anything.
  if (readOnly && (flags & (kCreate | kErase)) != 0) return B_BAD_VALUE;

  BPath path(gDatabaseRoot);
  status_t status = path.Append(name_);
  if (status != B_OK) return status;

  // What an erasing open would wipe out is kept when it is damaged: the
  // caller may be rewriting the database from what it could read of it.
  if ((flags & kErase) != 0) {
    status = SetAsideWhenDamaged(path.Path());
    if (status == B_DATABASE_MOVED_ASIDE) {
      DamageNotice::Note(name_, movedAsideAs_);
    } else if (status == B_DAMAGED_DATABASE) {
      DamageNotice::Note(name_, "");  // it could not be moved; it is not erased either
      return status;
    } else if (status != B_OK && status != B_ENTRY_NOT_FOUND) {
      return status;
    }
  }

  uint32 openMode = readOnly ? B_READ_ONLY : B_READ_WRITE;
  if (flags & kCreate) openMode |= B_CREATE_FILE;
  if (flags & kErase) openMode |= B_ERASE_FILE;
  auto file = std::make_unique<BFile>(path.Path(), openMode);
  status = file->InitCheck();
  if (status != B_OK) return status;
  if ((flags & kErase) == 0) {
    // Whatever may write must know every record; a read-only open looks at
    // the chain, the slots and the end of the file.
    status = DatabaseCheck(file.get()).Run(!readOnly);
    if (status == B_DAMAGED_DATABASE) {
      file.reset();
      if (readOnly || SetAside(name_, &movedAsideAs_) != B_OK) {
        DamageNotice::Note(name_, "");
        return B_DAMAGED_DATABASE;
      }
      DamageNotice::Note(name_, movedAsideAs_);
      return B_DATABASE_MOVED_ASIDE;
    }
    if (status != B_OK) return status;
  }
  if (flags & kCreate) BNodeInfo(file.get()).SetType(kFileType);
  status = OpenStream(file.release(), flags);
  checked_ = status == B_OK;
  return status;
}

status_t GDatabase::SetAside(const char* name, std::string* movedAs) {
  movedAs->clear();
  if (name == nullptr || gDatabaseRoot.InitCheck() != B_OK) return B_NO_INIT;
  if (!IsBareFileName(name)) return B_BAD_VALUE;
  BPath path(gDatabaseRoot);
  status_t status = path.Append(name);
  if (status != B_OK) return status;
  BEntry entry(path.Path());
  time_t now = gClock();
  struct tm local;
  char date[16] = "";
  if (localtime_r(&now, &local) != nullptr) strftime(date, sizeof date, "%Y-%m-%d", &local);
  std::string base = std::string(name) + ".damaged-" + date;
  for (int number = 1; number < 1000; number++) {
    std::string candidate = number == 1 ? base : base + "-" + std::to_string(number);
    if (candidate.size() > 255) return B_NAME_TOO_LONG;
    status = entry.Rename(candidate.c_str(), false);
    if (status == B_OK) {
      *movedAs = candidate;
      return B_OK;
    }
    if (status != B_FILE_EXISTS) return status;
  }
  return B_FILE_EXISTS;
}

status_t GDatabase::SetAsideWhenDamaged(const char* path) {
  BFile existing(path, B_READ_ONLY);
  if (existing.InitCheck() != B_OK) return existing.InitCheck();
  status_t status = DatabaseCheck(&existing).Run(true);
  if (status != B_DAMAGED_DATABASE) return status;
  existing.Unset();
  return SetAside(name_, &movedAsideAs_) == B_OK ? B_DATABASE_MOVED_ASIDE : B_DAMAGED_DATABASE;
}

void GDatabase::SetClock(time_t (*clock)()) { gClock = clock != nullptr ? clock : SystemTime; }

void GDatabase::NoteDamage() { damageMet_ = true; }

status_t GDatabase::OpenStream(BPositionIO* stream, uint32 flags) {
  status_t closed = Close();
  if (closed != B_OK) {
    delete stream;
    return closed;
  }
  if (stream == nullptr) return B_BAD_VALUE;
  readOnly_ = (flags & kReadOnly) != 0;
  if ((flags & kWriteBehind) != 0 && !readOnly_) {
    writeBehind_ = new WriteBehindIO(stream);
    stream = writeBehind_;
  }
  file_.reset(stream);
  if ((flags & kErase) != 0) {
    if (readOnly_) {
      CloseAfterFailedOpen();
      return B_BAD_VALUE;
    }
    status_t status = file_->SetSize(0);
    if (status != B_OK) {
      CloseAfterFailedOpen();
      return status;
    }
  }
  scratch_.resize(kScratchSize);
  scratchCount_ = 0;
  RefreshFileSize();
  status_t status = LoadChain();
  if (status == B_OK && pages_.empty()) status = InitializeEmptyFile();
  if (status != B_OK) {
    CloseAfterFailedOpen();
    return status;
  }
  BuildIndex();
  return B_OK;
}

void GDatabase::CloseAfterFailedOpen() {
  // Nothing was written under this open, so nothing can be lost.
  (void)Close();
}

status_t GDatabase::Close() {
  status_t status = writeBehind_ != nullptr ? writeBehind_->Flush() : B_OK;
  writeBehind_ = nullptr;
  file_.reset();
  pages_.clear();
  pageStates_.clear();
  pagesWithFree_.clear();
  index_.Clear();
  pending_.clear();
  pendingTotal_ = 0;
  resolutionReads_ = 0;
  scratchCount_ = 0;
  fileSize_ = 0;
  readOnly_ = false;
  checked_ = false;
  damageMet_ = false;
  return status;
}

status_t GDatabase::LoadChain() {
  std::set<int64> pageOffsets;
  int64 offset = 0;
  for (;;) {
    // A broken or looping chain ends here.
    if (offset < 0 || OverlapsLoadedPage(pageOffsets, offset)) break;
    if (file_->Seek(offset, SEEK_SET) != offset) break;
    LocatorPage* page = ReadLocatorPage();
    if (page == nullptr) break;
    pages_.emplace_back(page);
    pageOffsets.insert(offset);
    if (!page->HasNext()) break;
    offset = page->NextOffset();
  }
  return B_OK;
}

LocatorPage* GDatabase::ReadLocatorPage() {
  auto page = std::make_unique<LocatorPage>();
  if (page->ReadFromDisk(file_.get()) != B_OK) return nullptr;
  return page.release();
}

bool GDatabase::OverlapsLoadedPage(const std::set<int64>& pageOffsets, int64 offset) {
  // Pages of a sound file never overlap; a chain that points into a page it
  // already has (a loop, or a link into the middle of a page) ends there, so
  // the pages in memory never hold more than the file does.
  auto next = pageOffsets.lower_bound(offset);
  if (next != pageOffsets.end() && *next - offset < LocatorPage::kSize) return true;
  if (next != pageOffsets.begin() && offset - *std::prev(next) < LocatorPage::kSize) return true;
  return false;
}

status_t GDatabase::InitializeEmptyFile() {
  if (readOnly_) return B_ERROR;
  if (file_->SetSize(0) != B_OK) return B_ERROR;
  auto page = std::make_unique<LocatorPage>();
  page->SetOffset(0);
  if (page->UpdateOnDisk(file_.get()) != B_OK) return B_ERROR;
  pages_.push_back(std::move(page));
  fileSize_ = LocatorPage::kSize;
  return B_OK;
}

void GDatabase::BuildIndex() {
  pageStates_.assign(pages_.size(), PageState());
  for (int32 p = 0; p < int32(pages_.size()); p++) {
    const LocatorPage& page = *pages_[p];
    PageState& state = pageStates_[p];
    bool hintSet = false;
    for (int32 s = 0; s < LocatorPage::kSlotCount; s++) {
      int32 hash = page.SlotHash(s);
      if (hash == LocatorPage::kFreeHash) {
        state.freeCount++;
        if (!hintSet) {
          state.firstFreeHint = static_cast<uint16>(s);
          hintSet = true;
        }
      } else {
        pending_[hash].push_back(SlotId(p, s));
        pendingTotal_++;
      }
    }
    if (!hintSet) state.firstFreeHint = LocatorPage::kSlotCount;
    if (state.freeCount > 0) pagesWithFree_.insert(p);
  }
}

// ---------------------------------------------------------------------------
// Finding items

GDatabase::KeyFacts GDatabase::FactsOf(const char* key) {
  KeyFacts facts;
  uint64 sum = 0;
  const unsigned char* byte = reinterpret_cast<const unsigned char*>(key);
  for (; *byte != 0; byte++) sum += *byte;
  facts.length = size_t(byte - reinterpret_cast<const unsigned char*>(key));
  facts.hash = static_cast<int32>(sum % 0x7FFFFFFF);
  facts.digest = Digest(key, facts.length);
  return facts;
}

bool GDatabase::FindItem(const char* key, long& page, long& slot, RecordHeader* header) {
  return FindItem(key, FactsOf(key), page, slot, header);
}

bool GDatabase::FindItem(const char* key, const KeyFacts& facts, long& page, long& slot,
                         RecordHeader* header) {
  if (facts.length >= size_t(INT32_MAX) - kRecordHeaderSize) return false;
  int32 keyLength = static_cast<int32>(facts.length + 1);
  int32 hash = facts.hash;
  ResolvePending(hash);

  // The index proposes the slots whose stored key had this digest; each is
  // checked against the file as a full scan would check it, and the first
  // one in chain order wins.
  int64 best = -1;
  RecordHeader bestHeader;
  index_.ForEach(facts.digest, [&](int64 slotId) {
    if (best >= 0 && slotId > best) return;
    int32 p = static_cast<int32>(slotId / LocatorPage::kSlotCount);
    int32 s = static_cast<int32>(slotId % LocatorPage::kSlotCount);
    if (pages_[p]->SlotHash(s) != hash) return;
    RecordHeader found;
    if (SlotHoldsKey(slotId, key, keyLength, &found)) {
      best = slotId;
      bestHeader = found;
    }
  });
  if (best < 0) return false;
  page = static_cast<long>(best / LocatorPage::kSlotCount);
  slot = static_cast<long>(best % LocatorPage::kSlotCount);
  if (header != nullptr) *header = bestHeader;
  return true;
}

bool GDatabase::SlotHoldsKey(int64 slotId, const char* key, int32 keyLength, RecordHeader* header) {
  const LocatorPage& page = *pages_[slotId / LocatorPage::kSlotCount];
  int64 offset = page.SlotOffset(static_cast<int32>(slotId % LocatorPage::kSlotCount));
  if (offset < 0) return false;
  size_t wanted = size_t(kRecordHeaderSize) + size_t(keyLength) + kSpeculativeData;
  ssize_t count = Fetch(offset, wanted);
  if (int64(count) < int64(kRecordHeaderSize) + keyLength) return false;
  const uint8* bytes = scratch_.data();
  if (DecodeInt32(bytes) != kRecordMagic) {
    NoteDamage();
    return false;
  }
  if (DecodeInt32(bytes + 4) != keyLength) return false;
  if (memcmp(bytes + kRecordHeaderSize, key, size_t(keyLength)) != 0) return false;
  header->offset = offset;
  header->keyLength = keyLength;
  header->dataLength = DecodeInt32(bytes + 8);
  return true;
}

void GDatabase::ResolvePending(int32 hash) {
  auto bucket = pending_.find(hash);
  if (bucket == pending_.end()) return;
  std::vector<int64>& slots = bucket->second;
  // Keys are read lazily, one bucket at a time. Once that has cost a good
  // part of what one pass over the whole file costs, the remaining keys are
  // read in that one pass instead, in file order.
  resolutionReads_ += slots.size();
  if (pendingTotal_ > slots.size() &&
      int64(resolutionReads_) * int64(kResolutionReadCost) > fileSize_ / 4) {
    ResolveAllPending();
    return;
  }
  size_t kept = 0;
  for (int64 slotId : slots) {
    if (!ResolveSlot(slotId, hash, false)) slots[kept++] = slotId;
  }
  pendingTotal_ -= slots.size() - kept;
  slots.resize(kept);
  if (kept == 0) pending_.erase(bucket);
}

void GDatabase::ResolveAllPending() {
  struct Pending {
    int64 offset;
    int64 slotId;
    int32 hash;
  };
  std::vector<Pending> all;
  all.reserve(pendingTotal_);
  for (auto& [hash, slots] : pending_) {
    for (int64 slotId : slots) {
      const LocatorPage& page = *pages_[slotId / LocatorPage::kSlotCount];
      all.push_back({page.SlotOffset(int32(slotId % LocatorPage::kSlotCount)), slotId, hash});
    }
  }
  pending_.clear();
  pendingTotal_ = 0;
  std::sort(all.begin(), all.end(),
            [](const Pending& a, const Pending& b) { return a.offset < b.offset; });
  for (const Pending& slot : all) {
    if (!ResolveSlot(slot.slotId, slot.hash, true)) {
      pending_[slot.hash].push_back(slot.slotId);
      pendingTotal_++;
    }
  }
}

// Reads the key of an occupied slot and enters it into the index. Returns
// false only when the slot must be looked at again later (its record lies
// beyond what the file holds now, or the read failed); a slot whose record
// can never match its hash (no magic, a malformed key, a key of another
// hash) is settled and left out of the index.
bool GDatabase::ResolveSlot(int64 slotId, int32 hash, bool windowed) {
  const LocatorPage& page = *pages_[slotId / LocatorPage::kSlotCount];
  int64 offset = page.SlotOffset(static_cast<int32>(slotId % LocatorPage::kSlotCount));
  if (offset < 0) return true;
  ssize_t count = windowed ? FetchForWalk(offset) : Fetch(offset, kRecordHeaderSize + 256);
  if (count < kRecordHeaderSize) return false;
  const uint8* record = scratch_.data() + (offset - scratchOffset_);
  int32 keyLength = DecodeInt32(record + 4);
  if (DecodeInt32(record) != kRecordMagic || keyLength < 1) {
    NoteDamage();
    return true;
  }

  const char* storedKey = nullptr;
  void* keyBlock = nullptr;
  if (int64(count) >= int64(kRecordHeaderSize) + keyLength) {
    storedKey = reinterpret_cast<const char*>(record + kRecordHeaderSize);
  } else {
    if (ReadBlock(offset + kRecordHeaderSize, keyLength, false, &keyBlock) != B_OK) return false;
    storedKey = static_cast<const char*>(keyBlock);
  }
  size_t length = size_t(keyLength) - 1;
  bool wellFormed = storedKey[length] == '\0' && strlen(storedKey) == length &&
                    Hash(reinterpret_cast<const unsigned char*>(storedKey)) == hash;
  if (wellFormed)
    index_.Insert(Digest(storedKey, length), slotId);
  else
    NoteDamage();
  free(keyBlock);
  return true;
}

// ---------------------------------------------------------------------------
// Slots and pages

bool GDatabase::FindUnused(long& page, long& slot) {
  if (pagesWithFree_.empty() && AppendPage() != B_OK) return false;
  int32 p = *pagesWithFree_.begin();
  PageState& state = pageStates_[p];
  for (int32 s = state.firstFreeHint; s < LocatorPage::kSlotCount; s++) {
    if (pages_[p]->SlotHash(s) == LocatorPage::kFreeHash) {
      state.firstFreeHint = static_cast<uint16>(s);
      page = p;
      slot = s;
      return true;
    }
  }
  // The bookkeeping disagrees with the page; trust the page.
  long found = pages_[p]->FindUnused();
  if (found < 0) {
    state.freeCount = 0;
    pagesWithFree_.erase(p);
    return FindUnused(page, slot);
  }
  state.firstFreeHint = static_cast<uint16>(found);
  page = p;
  slot = found;
  return true;
}

status_t GDatabase::AppendPage() {
  auto page = std::make_unique<LocatorPage>();
  page->SetOffset(fileSize_);
  scratchCount_ = 0;
  if (page->UpdateOnDisk(file_.get()) != B_OK) {
    RefreshFileSize();
    return B_ERROR;
  }
  fileSize_ += LocatorPage::kSize;
  // Link the page from the last one; if that fails the new page stays as
  // unreferenced bytes and the chain is unchanged.
  LocatorPage& last = *pages_.back();
  int32 oldMarker = last.NextMarker();
  int64 oldOffset = last.NextOffset();
  last.SetNext(page->Offset());
  if (last.UpdateEntryOnDisk(file_.get(), LocatorPage::kLinkEntry) != B_OK) {
    last.SetSlot(LocatorPage::kLinkEntry, oldMarker, oldOffset);
    return B_ERROR;
  }
  pages_.push_back(std::move(page));
  PageState state;
  state.freeCount = LocatorPage::kSlotCount;
  pageStates_.push_back(state);
  pagesWithFree_.insert(int32(pages_.size() - 1));
  return B_OK;
}

status_t GDatabase::SetSlotOnDisk(int32 page, int32 slot, int32 hash, int64 offset) {
  LocatorPage& locator = *pages_[page];
  scratchCount_ = 0;
  int32 oldHash = locator.SlotHash(slot);
  int64 oldOffset = locator.SlotOffset(slot);
  locator.SetSlot(slot, hash, offset);
  if (locator.UpdateEntryOnDisk(file_.get(), slot) != B_OK) {
    // Memory keeps what the file holds.
    locator.SetSlot(slot, oldHash, oldOffset);
    return B_ERROR;
  }
  return B_OK;
}

void GDatabase::NoteSlotFilled(int32 page, int32 slot) {
  PageState& state = pageStates_[page];
  if (state.freeCount > 0 && --state.freeCount == 0) pagesWithFree_.erase(page);
  if (slot == state.firstFreeHint) state.firstFreeHint = static_cast<uint16>(slot + 1);
}

void GDatabase::NoteSlotReleased(int32 page, int32 slot) {
  PageState& state = pageStates_[page];
  if (state.freeCount++ == 0) pagesWithFree_.insert(page);
  if (slot < state.firstFreeHint) state.firstFreeHint = static_cast<uint16>(slot);
}

// ---------------------------------------------------------------------------
// Item operations

status_t GDatabase::ReadItem(const char* key, void** data, long* size) {
  if (data != nullptr) *data = nullptr;
  if (size != nullptr) *size = 0;
  if (!IsOpen()) return B_NO_INIT;
  if (key == nullptr || data == nullptr || size == nullptr) return B_BAD_VALUE;
  long page, slot;
  RecordHeader header;
  if (!FindItem(key, page, slot, &header)) return B_NAME_NOT_FOUND;
  status_t status = ReadBlock(header.offset + kRecordHeaderSize + header.keyLength,
                              header.dataLength, false, data);
  if (status == B_OK) *size = header.dataLength;
  return status;
}

status_t GDatabase::WriteItem(const char* key, const void* data, long size) {
  if (!IsOpen()) return B_NO_INIT;
  if (key == nullptr || size < 0 || size > INT32_MAX || (data == nullptr && size > 0))
    return B_BAD_VALUE;
  if (readOnly_) return B_NOT_ALLOWED;
  if (checked_ && damageMet_) return B_DAMAGED_DATABASE;
  KeyFacts facts = FactsOf(key);
  if (facts.length >= size_t(INT32_MAX) - kRecordHeaderSize) return B_BAD_VALUE;
  int32 keyLength = static_cast<int32>(facts.length + 1);
  int32 dataSize = static_cast<int32>(size);
  int32 hash = facts.hash;
  uint64 digest = facts.digest;

  long page, slot;
  RecordHeader header;
  if (FindItem(key, facts, page, slot, &header)) {
    if (header.dataLength >= dataSize && RecordExtentIsSound(header))
      return WriteInPlace(header, key, data, dataSize);

    // The item moves to a new record. It takes the first free slot as if its
    // old slot were already released; the old record stays referenced until
    // the new one is complete, so a failing write loses nothing.
    int64 oldId = SlotId(page, slot);
    int64 target = oldId;
    if (!pagesWithFree_.empty()) {
      long freePage, freeSlot;
      FindUnused(freePage, freeSlot);
      target = std::min(target, SlotId(freePage, freeSlot));
    }
    int64 recordOffset;
    status_t status = AppendRecord(key, keyLength, data, dataSize, &recordOffset);
    if (status != B_OK) return status;
    int32 targetPage = static_cast<int32>(target / LocatorPage::kSlotCount);
    int32 targetSlot = static_cast<int32>(target % LocatorPage::kSlotCount);
    if (SetSlotOnDisk(targetPage, targetSlot, hash, recordOffset) != B_OK) return B_ERROR;
    if (target == oldId) return B_OK;
    NoteSlotFilled(targetPage, targetSlot);
    index_.Insert(digest, target);
    int32 oldPage = static_cast<int32>(page);
    int32 oldSlot = static_cast<int32>(slot);
    if (SetSlotOnDisk(oldPage, oldSlot, LocatorPage::kFreeHash, header.offset) != B_OK)
      return B_ERROR;
    NoteSlotReleased(oldPage, oldSlot);
    index_.Remove(digest, oldId);
    return B_OK;
  }

  if (!FindUnused(page, slot)) return B_ERROR;
  int64 recordOffset;
  status_t status = AppendRecord(key, keyLength, data, dataSize, &recordOffset);
  if (status != B_OK) return status;
  int32 newPage = static_cast<int32>(page);
  int32 newSlot = static_cast<int32>(slot);
  if (SetSlotOnDisk(newPage, newSlot, hash, recordOffset) != B_OK) return B_ERROR;
  NoteSlotFilled(newPage, newSlot);
  index_.Insert(digest, SlotId(newPage, newSlot));
  return B_OK;
}

// A record whose stored data length runs past the end of the file or over a
// locator page is damaged: writing into it in place would overwrite what
// follows it, so such an item is rewritten as a new record instead.
bool GDatabase::RecordExtentIsSound(const RecordHeader& header) {
  if (header.dataLength < 0) return false;
  int64 end = header.offset + kRecordHeaderSize + header.keyLength + header.dataLength;
  if (end > fileSize_) RefreshFileSize();
  if (end > fileSize_) return false;
  for (const std::unique_ptr<LocatorPage>& page : pages_) {
    if (page->Offset() < end && page->Offset() + LocatorPage::kSize > header.offset) return false;
  }
  return true;
}

status_t GDatabase::RemoveItem(const char* key) {
  if (!IsOpen()) return B_NO_INIT;
  if (key == nullptr) return B_BAD_VALUE;
  long page, slot;
  RecordHeader header;
  if (!FindItem(key, page, slot, &header)) return B_OK;
  if (readOnly_) return B_NOT_ALLOWED;
  if (checked_ && damageMet_) return B_DAMAGED_DATABASE;
  int32 p = static_cast<int32>(page);
  int32 s = static_cast<int32>(slot);
  if (SetSlotOnDisk(p, s, LocatorPage::kFreeHash, header.offset) != B_OK) return B_ERROR;
  NoteSlotReleased(p, s);
  index_.Remove(FactsOf(key).digest, SlotId(p, s));
  return B_OK;
}

status_t GDatabase::Iter() { return Rewind(); }

status_t GDatabase::Rewind() {
  if (!IsOpen()) return B_NO_INIT;
  iterPage_ = 0;
  iterSlot_ = 0;
  return B_OK;
}

status_t GDatabase::Next(char** key, void** data, long* size) {
  if (key != nullptr) *key = nullptr;
  if (data != nullptr) *data = nullptr;
  if (size != nullptr) *size = 0;
  if (!IsOpen()) return B_NO_INIT;
  if (data == nullptr || size == nullptr) return B_BAD_VALUE;
  if (iterPage_ < 0 || iterSlot_ < 0) return B_ENTRY_NOT_FOUND;

  int64 offset = -1;
  while (iterPage_ < int32(pages_.size())) {
    if (iterSlot_ >= LocatorPage::kSlotCount) {
      iterPage_++;
      iterSlot_ = 0;
      continue;
    }
    const LocatorPage& page = *pages_[iterPage_];
    int32 slot = iterSlot_++;
    if (page.SlotHash(slot) != LocatorPage::kFreeHash) {
      offset = page.SlotOffset(slot);
      break;
    }
  }
  if (iterPage_ >= int32(pages_.size())) return B_ENTRY_NOT_FOUND;
  if (offset < 0) {
    NoteDamage();
    return B_BAD_DATA;
  }

  ssize_t count = FetchForWalk(offset);
  if (count < 0) return static_cast<status_t>(count);
  if (count < kRecordHeaderSize) {
    NoteDamage();
    return count > 0 ? static_cast<status_t>(count) : B_BAD_DATA;
  }
  const uint8* record = scratch_.data() + (offset - scratchOffset_);
  int32 keyLength = DecodeInt32(record + 4);
  int32 dataLength = DecodeInt32(record + 8);
  if (keyLength < 1 || dataLength < 0) {
    NoteDamage();
    return B_BAD_DATA;
  }

  void* keyBlock = nullptr;
  if (key != nullptr) {
    status_t status = ReadBlock(offset + kRecordHeaderSize, keyLength, true, &keyBlock);
    if (status != B_OK) {
      if (status > 0 || status == B_BAD_DATA) NoteDamage();
      return status;
    }
  }
  status_t status = ReadBlock(offset + kRecordHeaderSize + keyLength, dataLength, false, data);
  if (status != B_OK) {
    if (status > 0 || status == B_BAD_DATA) NoteDamage();
    free(keyBlock);
    return status;
  }
  if (key != nullptr) *key = static_cast<char*>(keyBlock);
  *size = dataLength;
  return B_OK;
}

// ---------------------------------------------------------------------------
// Reading and writing the file

ssize_t GDatabase::Fetch(int64 offset, size_t size) {
  if (size > scratch_.size()) scratch_.resize(size);
  scratchOffset_ = offset;
  scratchCount_ = 0;
  ssize_t count = file_->ReadAt(offset, scratch_.data(), size);
  if (count > 0) scratchCount_ = static_cast<size_t>(count);
  return count;
}

// Like Fetch, but keeps a window of the file from one call to the next, so
// that a walk over records lying one after the other reads the file in large
// pieces. Returns the number of bytes available at offset in scratch_.
ssize_t GDatabase::FetchForWalk(int64 offset) {
  int64 scratchEnd = scratchOffset_ + int64(scratchCount_);
  if (scratchCount_ > 0 && offset >= scratchOffset_ &&
      scratchEnd - offset >= int64(kRecordHeaderSize) + 256) {
    return static_cast<ssize_t>(scratchEnd - offset);
  }
  ssize_t count = Fetch(offset, kWalkWindow);
  return count;
}

// Reads length bytes at `at` into a new block (with one more byte holding a
// NUL when terminate is set). Never allocates more than the file holds: a
// block that would run past the end gives the count a read would have got,
// or B_BAD_DATA when that is nothing.
status_t GDatabase::ReadBlock(int64 at, int32 length, bool terminate, void** block) {
  *block = nullptr;
  if (length < 0 || at < 0) return B_BAD_DATA;
  int64 available = fileSize_ - at;
  if (length > available) {
    RefreshFileSize();
    available = fileSize_ - at;
  }
  if (length > available) return available > 0 ? static_cast<status_t>(available) : B_BAD_DATA;

  size_t allocation = size_t(length) + (terminate ? 1 : 0);
  uint8* buffer = static_cast<uint8*>(malloc(allocation > 0 ? allocation : 1));
  if (buffer == nullptr) return B_NO_MEMORY;
  size_t copied = 0;
  int64 scratchEnd = scratchOffset_ + int64(scratchCount_);
  if (scratchCount_ > 0 && at >= scratchOffset_ && at < scratchEnd) {
    copied = std::min(size_t(length), size_t(scratchEnd - at));
    memcpy(buffer, scratch_.data() + (at - scratchOffset_), copied);
  }
  if (copied < size_t(length)) {
    ssize_t count = file_->ReadAt(at + int64(copied), buffer + copied, size_t(length) - copied);
    if (count < 0) {
      free(buffer);
      return static_cast<status_t>(count);
    }
    copied += size_t(count);
  }
  if (copied < size_t(length)) {
    free(buffer);
    return copied > 0 ? static_cast<status_t>(copied) : B_BAD_DATA;
  }
  if (terminate) buffer[length] = 0;
  *block = buffer;
  return B_OK;
}

// Writes consecutive parts at `at`, small ones gathered into one write. On a
// short write the result is the count that reached the file of the part that
// fell short (B_IO_ERROR when that is nothing), or the write's error.
status_t GDatabase::WriteParts(int64 at, const Part* parts, int partCount) {
  constexpr size_t kGatherLimit = 65536;
  scratchCount_ = 0;
  size_t total = 0;
  for (int i = 0; i < partCount; i++) total += size_t(parts[i].length);

  ssize_t written = 0;
  uint8 small[1024];
  uint8* gathered = nullptr;
  if (total <= sizeof small) {
    gathered = small;
  } else if (total <= kGatherLimit) {
    gathered = static_cast<uint8*>(malloc(total));
  }
  if (gathered != nullptr) {
    size_t filled = 0;
    for (int i = 0; i < partCount; i++) {
      if (parts[i].length > 0) memcpy(gathered + filled, parts[i].bytes, size_t(parts[i].length));
      filled += size_t(parts[i].length);
    }
    written = total > 0 ? file_->WriteAt(at, gathered, total) : 0;
    if (gathered != small) free(gathered);
  } else {
    for (int i = 0; i < partCount; i++) {
      if (parts[i].length == 0) continue;
      ssize_t count = file_->WriteAt(at + written, parts[i].bytes, size_t(parts[i].length));
      if (count < 0) {
        if (written == 0) written = count;
        break;
      }
      written += count;
      if (count < parts[i].length) break;
    }
  }

  if (written >= 0 && size_t(written) == total) {
    fileSize_ = std::max(fileSize_, at + int64(total));
    return B_OK;
  }
  RefreshFileSize();
  if (written < 0) return static_cast<status_t>(written);
  int64 remaining = written;
  for (int i = 0; i < partCount; i++) {
    if (remaining < parts[i].length)
      return remaining > 0 ? static_cast<status_t>(remaining) : B_IO_ERROR;
    remaining -= parts[i].length;
  }
  return B_IO_ERROR;
}

status_t GDatabase::AppendRecord(const char* key, int32 keyLength, const void* data, int32 size,
                                 int64* recordOffset) {
  uint8 header[kRecordHeaderSize];
  EncodeInt32(header, kRecordMagic);
  EncodeInt32(header + 4, keyLength);
  EncodeInt32(header + 8, size);
  Part parts[] = {{header, kRecordHeaderSize}, {key, keyLength}, {data, size}};
  *recordOffset = fileSize_;
  return WriteParts(*recordOffset, parts, 3);
}

status_t GDatabase::WriteInPlace(const RecordHeader& record, const char* key, const void* data,
                                 int32 size) {
  if (record.dataLength != size) {
    uint8 header[kRecordHeaderSize];
    EncodeInt32(header, kRecordMagic);
    EncodeInt32(header + 4, record.keyLength);
    EncodeInt32(header + 8, size);
    Part parts[] = {{header, kRecordHeaderSize}, {key, record.keyLength}, {data, size}};
    return WriteParts(record.offset, parts, 3);
  }
  Part parts[] = {{data, size}};
  return WriteParts(record.offset + kRecordHeaderSize + record.keyLength, parts, 1);
}

void GDatabase::RefreshFileSize() {
  off_t size = 0;
  if (file_ != nullptr && file_->GetSize(&size) == B_OK) fileSize_ = size;
}
