// Backer: the one interface through which the jobs reach a backup medium
// (a backup file, a chain of removable disks, tapes). It hides how pieces are
// opened and switched, how the stream is stored, and how a single node is
// written to, restored from and compared with the stream.
// Threads: a medium is driven by one thread at a time (the job's worker) and
// takes no lock.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "media/RecordPreparer.h"
#include "media/RecordVerifier.h"
#include "media/StreamFormat.h"
#include "platform/EntryRef.h"
#include "platform/SupportDefs.h"

class BDirectory;
class BEntry;
class BPath;
class GMedia;
class BackupSetSink;
class CompressionPool;
class RestoreWriter;
struct PreparedRecord;
class MediumPrompter;
class RebuildListener;
struct GFileEntry;

class Backer {
 public:
  explicit Backer(bool startFresh);
  virtual ~Backer();

  [[nodiscard]] virtual status_t OpenForBackup() = 0;
  [[nodiscard]] virtual status_t OpenForRestore() = 0;
  [[nodiscard]] virtual status_t OpenForRebuild() = 0;
  [[nodiscard]] virtual status_t Close() = 0;
  // Counts moved, or a negative status.
  [[nodiscard]] virtual ssize_t Read(void* buffer, size_t length) = 0;
  [[nodiscard]] virtual ssize_t Write(const void* buffer, size_t length) = 0;
  // whence: 0 from the start of the current piece, 1 from the current
  // position, 2 from the end. Returns the new position or a negative status.
  [[nodiscard]] virtual off_t Seek(off_t offset, int32 whence) = 0;
  [[nodiscard]] virtual off_t Position() = 0;
  [[nodiscard]] virtual status_t SetSize(off_t size) = 0;
  [[nodiscard]] virtual status_t BackupFile(BEntry* entry) = 0;
  [[nodiscard]] virtual status_t RestoreFile(BPath* destination) = 0;
  // After a RestoreFile of a directory that succeeded: the directory, open,
  // when the medium keeps it (nullptr otherwise), until the next
  // RestoreFile.
  virtual BDirectory* RestoredDirectory() { return nullptr; }
  [[nodiscard]] virtual status_t VerifyFile(BPath* path) = 0;
  [[nodiscard]] virtual status_t SetCompression(int32 mode) = 0;
  [[nodiscard]] virtual status_t GetEntryRef(entry_ref* ref) = 0;
  [[nodiscard]] virtual status_t RebuildDatabases(GMedia* media, RebuildListener* listener) = 0;
  // Scans the one backup set whose header starts at position, from the
  // start of the piece that holds it, up to the next set's header or the
  // end of the medium, and hands what it finds to sink. Media that cannot
  // be scanned set by set answer B_UNSUPPORTED.
  [[nodiscard]] virtual status_t RescanBackupSet(const GFileEntry& position, BackupSetSink* sink);
  [[nodiscard]] virtual status_t AskForMediaNumber(uint32 number) = 0;
  [[nodiscard]] virtual status_t Unmount() = 0;
  [[nodiscard]] virtual status_t Flush() = 0;
  // Why the last open refused the medium, in words that name it, when its
  // status says too little (a path that is no medium at all); else "".
  virtual std::string OpenRefusal() const { return std::string(); }
  // Puts what was written so far on the medium in the middle of a run
  // without changing the stream's layout (a run's header before its event
  // points at it). Media whose pending data can only go out padded keep it
  // for their next write.
  [[nodiscard]] virtual status_t Sync() { return Flush(); }

  // Keeps other runs off the medium from now until UnlockMedium or the end
  // of this object, across every Open and Close: exclusive for a run that
  // writes, shared for runs that only read. It never waits: B_OK when held,
  // B_BUSY while another run holds it. Taken before the medium is opened, so
  // nothing is read or written before. A medium whose opening already
  // admits one run alone (tape) holds nothing here. makeMissing: a medium
  // that is not there yet is made first (a backup's new backup file);
  // otherwise a missing medium is B_ENTRY_NOT_FOUND.
  [[nodiscard]] virtual status_t LockMedium(bool exclusive, bool makeMissing) { return B_OK; }
  virtual void UnlockMedium() {}

  // A medium started fresh may write the new backup set beside the old one
  // (a file medium writes a file of its own in the same folder) and replace
  // the old one only when the run has finished, so that a cancel, a crash
  // or a failure leaves the old medium as it was. Media that start fresh in
  // place (removable disks, tapes) say false and do nothing here.
  // A run that wants this sets freshBeside before OpenForBackup; without it
  // a fresh start empties the medium in place.
  virtual bool StartsFreshBeside() const { return false; }
  bool freshBeside = false;
  // The run has finished: the new set replaces the old medium at once.
  [[nodiscard]] virtual status_t FinishFresh() { return B_OK; }
  // The run did not finish: the new set goes and the old medium stays.
  virtual void DropFresh() {}
  // Reads the record body the medium stands at without a node: its
  // structure, and with readData every payload byte (inflated where the
  // set is compressed) and the record's checksums. *storedBytes gets the
  // payload's size on the medium. B_BAD_DATA for damage; B_UNSUPPORTED on
  // media that cannot check.
  [[nodiscard]] virtual status_t CheckRecord(bool readData, int64* storedBytes);

  // Records made ahead on the backup run's worker threads. A medium that can
  // have its records made away from it, in memory, gives one preparer per
  // worker; the others answer nullptr and the run writes each entry with
  // BackupFile as it walks it.
  virtual std::unique_ptr<RecordPreparer> MakeRecordPreparer() { return nullptr; }
  // Writes a record a preparer made, as BackupFile would have written it,
  // and sets the notes on the source (brokenLink, sourceFailed, …) as
  // BackupFile would. A record marked inPlace is written by BackupFile.
  [[nodiscard]] virtual status_t WritePreparedRecord(PreparedRecord* record);
  // The run's workers, for long files to be compressed on them in chunks
  // of which at most maxInFlight are held; nullptr: none.
  virtual void SetCompressionPool(CompressionPool* pool, size_t maxInFlight) {}
  // The restore's workers, for the payloads after the one being restored to
  // be read ahead and inflated on them within `budget` bytes; nullptr: the
  // restore reads and inflates each one itself. Media that read no record
  // ahead ignore it.
  virtual void SetRestorePool(CompressionPool* pool, size_t budget) {}
  // Where a restore may write regular files on other threads: a file handed
  // to it is told by restoreHandedOver, and its outcome is the writer's to
  // give. nullptr: every file is written by RestoreFile itself.
  virtual void SetRestoreWriter(RestoreWriter*) {}

  // The verify pass on the run's worker threads: the job's thread reads each
  // record body in stream order (ReadRecordBody) and a verifier, one per
  // worker, compares it with its node. Media whose records cannot be
  // checked away from them answer nullptr; the pass then calls VerifyFile.
  virtual std::unique_ptr<RecordVerifier> MakeRecordVerifier() { return nullptr; }
  // Reads the record body the medium stands at (after its fileMagicHeader)
  // into *body, bytes as they lie, checking its structure as it goes. A
  // regular file storing more than `largest` bytes (a medium may hold less
  // where comparing in place costs less) is not read: *tooLarge is set, B_OK
  // returned, and the medium stands somewhere in the record.
  [[nodiscard]] virtual status_t ReadRecordBody(int64 largest, std::vector<uint8>* body,
                                                bool* tooLarge);
  // Whether ReadRecordSpan reads this medium: the pass's workers then read
  // the records they check themselves, where the file list says they lie.
  virtual bool ReadsRecordSpans() const { return false; }
  // Reads `length` bytes of the medium from `offset` on (fewer where it
  // ends) into *bytes without moving the medium's position. Any thread may
  // call it while the medium stays open and nothing is written to it.
  [[nodiscard]] virtual status_t ReadRecordSpan(off_t offset, size_t length,
                                                std::vector<uint8>* bytes);

  // Makes sure every directory on `path` above its leaf exists, creating the
  // missing ones from "/" down. Returns 0 or the first failing status.
  [[nodiscard]] status_t PathExists(BPath* path);

  // The folder a restore writes into. RestoreFile refuses every destination
  // outside it and follows no symbolic link below it. Without a root set,
  // the root is "/" (and no link on the destination's path is followed).
  void SetRestoreRoot(const char* root);
  const std::string& RestoreRoot() const { return restoreRoot_; }

  // Whether RestoreFile writes (and VerifyFile compares) the attributes of
  // the security.* and trusted.* namespaces that the medium holds: always
  // when restoring to the original places (the root is "/"), elsewhere only
  // with allAttributes, so that a medium from another system cannot give
  // files capabilities or security labels unasked.
  bool KeepsGuardedAttributes() const;

  // 0: none; 1: compress when writing, data read back is compressed;
  // 2: data being read is compressed.
  int32 compression = 0;
  uint32 mediaNumber = 0;
  bool startFresh;
  bool swapOnRead = true;
  // BackupFile: the node was left out as a broken link. The media do not
  // raise it: a link is backed up as itself whatever its target, and one
  // whose text cannot be read is a source failure (sourceFailed).
  bool brokenLink = false;
  // BackupFile: the node itself could not be opened or read (the fault is on
  // the source side and nothing of the record was written); a run skips the
  // node with a warning and goes on.
  bool sourceFailed = false;
  // BackupFile, with sourceFailed: the node was opened and then failed while
  // its data was read (rather than when it was looked at or opened).
  bool sourceReadFailed = false;
  // BackupFile, on success: the node changed while it was read (its size,
  // modification or change time moved, or it held fewer bytes than its size
  // said). The record is sound and holds what was read, its size that of
  // the data stored; the run says so.
  bool sourceChanged = false;
  // RestoreFile: the failure lay on the medium's side (its record could not
  // be read, or is damaged: B_BAD_DATA), not in the destination.
  bool mediumFailed = false;
  // RestoreFile: what became of a regular file whose restore failed after
  // it was made (or an existing one emptied). Incomplete data never stays
  // behind looking restored: the file is removed, or, when even that fails,
  // kPartialLeft says it is still there.
  enum PartialFile { kNoPartial, kPartialRemoved, kPartialLeft };
  PartialFile partialFile = kNoPartial;
  // RestoreFile, on success: the regular file's record was read whole and
  // handed to the restore writer (SetRestoreWriter), which writes it and
  // gives its outcome.
  bool restoreHandedOver = false;
  // RestoreFile: the node was made (a file with all its data) and given its
  // metadata, but not all of its attributes could be read or written.
  bool attributesMissing = false;
  // Restore the security.* and trusted.* attributes into any folder too.
  bool allAttributes = false;
  // RestoreFile: how many security.* and trusted.* attributes of the node
  // were left out (see KeepsGuardedAttributes).
  int32 attributesLeftOut = 0;
  // BackupFile: records whose times did not fit the stream's 32-bit fields
  // (kept exactly in the record's extension), and the path of the first.
  int32 timesOutOfRange = 0;
  std::string timeOutOfRangeExample;
  bool readingBack = true;
  bool skipFirstPrompt = false;
  int32 version = kStreamVersion;
  // Asks the person at the machine to change disks or tapes; without one a
  // medium takes the answer that gives up.
  MediumPrompter* prompter = nullptr;

 protected:
  std::string restoreRoot_;
};
