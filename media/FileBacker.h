// FileBacker: the file medium. The whole backup stream is the contents of
// one backup file on a mounted volume; it writes, restores, verifies and
// scans file records there.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "media/AttributeSet.h"
#include "media/Backer.h"
#include "media/RecordExtension.h"
#include "media/RecordReader.h"
#include "media/RecordWriter.h"
#include "media/RestoreDestination.h"
#include "media/RestoreReadAhead.h"
#include "media/StreamBuffer.h"
#include "media/StreamCompressor.h"
#include "media/StreamExpander.h"
#include "platform/File.h"
#include "platform/FileLock.h"
#include "platform/Path.h"
#include "platform/WriteBehind.h"

class BNode;
class BDirectory;
class BStatable;
struct stat;
class SizedSource;
class RestoreWriter;
class RestoredFile;
class SparseOutput;
class TargetFile;
struct NodeMetadata;
struct GFileInfo;
struct stat;

class FileBacker : public Backer {
 public:
  FileBacker(const BPath& location, bool startFresh);
  ~FileBacker() override;

  [[nodiscard]] status_t OpenForBackup() override;
  [[nodiscard]] status_t OpenForRestore() override;
  [[nodiscard]] status_t OpenForRebuild() override;
  // Set when an open refused the location: it is a FIFO, a character
  // device, a link, a folder or a socket, not a regular file or a block
  // device.
  std::string OpenRefusal() const override { return openRefusal_; }
  [[nodiscard]] status_t Close() override;
  [[nodiscard]] ssize_t Read(void* buffer, size_t length) override;
  [[nodiscard]] ssize_t Write(const void* buffer, size_t length) override;
  [[nodiscard]] off_t Seek(off_t offset, int32 whence) override;
  [[nodiscard]] off_t Position() override;
  [[nodiscard]] status_t SetSize(off_t size) override;
  [[nodiscard]] status_t BackupFile(BEntry* entry) override;
  [[nodiscard]] status_t RestoreFile(BPath* destination) override;
  BDirectory* RestoredDirectory() override { return restoredDirectory_; }
  [[nodiscard]] status_t VerifyFile(BPath* path) override;
  [[nodiscard]] status_t SetCompression(int32 mode) override;
  [[nodiscard]] status_t GetEntryRef(entry_ref* ref) override;
  [[nodiscard]] status_t RebuildDatabases(GMedia* media, RebuildListener* listener) override;
  [[nodiscard]] status_t RescanBackupSet(const GFileEntry& position, BackupSetSink* sink) override;
  [[nodiscard]] status_t AskForMediaNumber(uint32 number) override;
  [[nodiscard]] status_t Unmount() override;
  // Writes out what the stream holds and, open for backup, syncs the backup
  // file: a run counts as done once this succeeded, so its records must
  // survive a power cut. Close syncs the same way.
  [[nodiscard]] status_t Flush() override;
  // In the middle of a run: writes out what the stream holds, unsynced.
  [[nodiscard]] status_t Sync() override;
  // An OFD lock on the backup file itself. With makeMissing a missing backup
  // file is made first (private, with its file type), as OpenForBackup would.
  [[nodiscard]] status_t LockMedium(bool exclusive, bool makeMissing) override;
  void UnlockMedium() override;
  // Started fresh, the file medium writes the new set to FreshPath() (in the
  // backup file's folder, private, with its file type, locked like the
  // backup file) and renames it over the backup file in FinishFresh.
  // A backup file that is missing or empty has nothing to keep and is
  // started in place.
  bool StartsFreshBeside() const override;
  [[nodiscard]] status_t FinishFresh() override;
  void DropFresh() override;
  // Where a fresh start writes its set: "<backup file>.fresh".
  static std::string FreshPathOf(const char* location);
  [[nodiscard]] status_t CheckRecord(bool readData, int64* storedBytes) override;
  // A compressed set's records are made ahead (FileRecordPreparer); an
  // uncompressed record costs little more than its copy, which BackupFile
  // makes straight into the medium, so those are written as walked.
  std::unique_ptr<RecordPreparer> MakeRecordPreparer() override;
  // Whether its preparers make the records of long files whole in memory
  // too, when the read-ahead has room for them (else BackupFile writes them
  // as they are read).
  virtual bool PreparesLongRecords() const { return true; }
  [[nodiscard]] status_t WritePreparedRecord(PreparedRecord* record) override;
  // Records of a stream read as they lie (rawOnly_, a tape) are verified
  // in place; the others on the verify pass's workers (FileRecordVerifier).
  std::unique_ptr<RecordVerifier> MakeRecordVerifier() override;
  [[nodiscard]] status_t ReadRecordBody(int64 largest, std::vector<uint8>* body,
                                        bool* tooLarge) override;
  // The backup file itself is read at any offset (not a tape, not a medium
  // seen through a wrapper or another stream).
  bool ReadsRecordSpans() const override;
  [[nodiscard]] status_t ReadRecordSpan(off_t offset, size_t length,
                                        std::vector<uint8>* bytes) override;
  void SetCompressionPool(CompressionPool* pool, size_t maxInFlight) override {
    compressor_.SetPool(pool, maxInFlight);
  }
  // Without one set, the read-ahead makes workers of its own.
  void SetRestorePool(CompressionPool* pool, size_t budget) override;
  void SetRestoreWriter(RestoreWriter* writer) override { restoreWriter_ = writer; }

  // Reads all of the node's attributes and writes the attribute block.
  [[nodiscard]] status_t BackupAttributes(BNode* node);
  // Reads an attribute block and writes its attributes to the node: the
  // security.* and trusted.* ones only where KeepsGuardedAttributes() says
  // so (the others are counted in attributesLeftOut), and a file capability
  // is kept back for RestoreFile to write once the owner is set.
  [[nodiscard]] status_t RestoreAttributes(BNode* node);
  // Reads an attribute block and compares it with the node's attributes,
  // passing over those a restore here leaves out.
  [[nodiscard]] status_t VerifyAttributes(BNode* node);

  // Seams for media and sources that misbehave on purpose (tests).
  // The open backup file is read and written through the stream that the
  // wrapper makes over it (it fails, cuts writes short, …); without one,
  // through the file itself. A stream that is also a SpaceReserver reserves
  // the room for pending records instead of the file. Applies from the next
  // open.
  using MediumWrapper = std::function<std::unique_ptr<BPositionIO>(BPositionIO* file)>;
  void SetMediumWrapper(MediumWrapper wrapper) { mediumWrapper_ = std::move(wrapper); }
  // A regular file's data is read through the stream that the wrapper makes
  // over the open file (`path` is the node's), so that a test can change the
  // file or fail a read between chunks.
  using SourceWrapper = std::function<std::unique_ptr<BDataIO>(BDataIO* data, const char* path)>;
  void SetSourceWrapper(SourceWrapper wrapper) { sourceWrapper_ = std::move(wrapper); }

  static constexpr const char* kBackupFileType = "application/x-vnd.Tandro-backup_file";

  // The rebuild scan's primitives (FileBackerRebuild.cpp).
  // Reads a BackupHeader and its strings at the current position. On success
  // the strings are malloc'd for the caller to free, `version` (and
  // `swapOnRead`) follow the header and the medium stands after the strings;
  // on failure nothing is returned and the position is not restored.
  [[nodiscard]] status_t CheckHeader(char** catalogName, long* backupTime, char** selectorName,
                                     char** predicate, bool* compressed);
  // At a record boundary: 1 after a fileMagicHeader (or at once in backup
  // sets older than kStreamVersion), 0 back where it was when the 16 bytes
  // are something else, -1 at the end of the medium, or a failing read.
  int32 CheckForFileHeader();
  // Skips one record body and sets `path` to its stored path: 0, -1 when
  // the medium ends first, B_BAD_DATA for damage, B_BAD_VALUE for a record
  // skipped whole whose path is no clean absolute path.
  [[nodiscard]] status_t CheckFile(BPath* path);
  // Reads the start of the record body at the current position (after its
  // fileMagicHeader): the path, passed over, and the GFileInfo, in host order.
  [[nodiscard]] status_t ReadRecordStart(GFileInfo* info);

 protected:
  // For a medium of its own stream (a tape): records are read from and
  // written to `recordStream` instead of the backup file.
  FileBacker(const BPath& location, bool startFresh, BPositionIO* recordStream);

  // Open for records (BackupFile, RestoreFile, VerifyFile).
  virtual bool IsOpen() const { return FileOpen(); }
  [[nodiscard]] status_t GatherAttributes(BNode* node);
  // Writes the body of one record (BackupFile has checked the source).
  [[nodiscard]] virtual status_t WriteRecord(const char* path, GFileInfo info, SizedSource* data,
                                             const char* linkText);

  // Stored data is read as it lies, whatever the compression mode (tape).
  bool rawOnly_ = false;
  RecordWriter& Writer() { return writer_; }
  RecordReader& Reader() { return reader_; }
  const AttributeSet& GatheredAttributes() const { return attributes_; }
  // The extension of the record being written, as InfoFromStat filled it.
  RecordExtension* WrittenExtension() { return &extension_; }
  // Counts a written record whose times did not fit the 32-bit fields.
  void NoteTimesOutOfRange(const char* path);
  // Whether the compressed payload of the regular file record in hand,
  // next in the record stream, is proven to inflate to exactly the data of
  // `node` (read with ReadAt) without reading it through; the verify then
  // passes over it. False, as here, leaves the verdict to the inflate.
  virtual bool PayloadProven(BFile* node, const GFileInfo& info);
  // The entry VerifyFile compares the record with: the one at `path`.
  virtual void SetVerifiedEntry(const char* path, BEntry* entry);
  // Whether BackupFile stores here a regular file of `size` bytes, asked
  // once its status is read through the open file. A medium that says no
  // writes nothing and answers B_OK: the file is left to another medium.
  virtual bool StoresRegularFile(int64) { return true; }

 private:
  [[nodiscard]] status_t OpenForReading();
  bool FileOpen() const { return stream_.Target() != nullptr; }
  // Hands the open file to the stream, through the medium wrapper if any.
  void AttachFile();
  // Write-behind of the backup file open for backup: follows it from its
  // end, and sends what the records added, a few megabytes at a time.
  void FollowWrites();
  void SendWritten();
  // Opens the location in `mode`, never through a link, and refuses a node
  // that is not a regular file or a block device (B_BAD_TYPE), judged on the
  // opened descriptor itself.
  [[nodiscard]] status_t OpenMediumFile(uint32 mode);
  // B_BAD_TYPE (B_IS_A_DIRECTORY for a folder) with the refusal noted when
  // the location, not followed through a link, is there and no medium;
  // else B_OK.
  [[nodiscard]] status_t RefuseNoMedium();
  void NoteRefusal();
  SpaceReserver* Reserver();
  // fsync of the backup file, or of the medium wrapper's disk when it
  // stands for one (a DataSyncer).
  [[nodiscard]] status_t SyncFile();
  // Close, with the backup file synced when it was open for writing and
  // `sync` is set.
  [[nodiscard]] status_t CloseFile(bool sync);
  [[nodiscard]] status_t BackupRegularFile(BEntry* entry, const BPath& path, struct stat* st);
  // Makes the backup file, only its owner may read it, with its file type;
  // failIfExists: B_FILE_EXISTS when it is there already. The file stays open.
  [[nodiscard]] status_t CreateBackupFile(bool failIfExists);
  [[nodiscard]] status_t CreateBackupFileAt(const char* path, bool failIfExists);
  // Opens the fresh set's file: made anew (a leftover of a run that did not
  // finish goes first) the first time, opened again afterwards.
  [[nodiscard]] status_t OpenFreshFile();
  // A fresh set that a run left behind (cancelled, failed or killed) goes,
  // once this medium holds the backup file alone.
  void RemoveLeftoverFresh();
  bool IsStoredRawType() const;
  // The record's GFileInfo; also fills extension_ and timeClamped_.
  GFileInfo InfoFromStat(const struct stat& st, time_t creationTime);
  [[nodiscard]] status_t DropRecordFrom(off_t bodyStart);

  [[nodiscard]] status_t RestoreRegularFile(BDirectory* parent, const std::string& leaf,
                                            const GFileInfo& info, bool storedRaw);
  // The regular file's data; its attributes and metadata come after.
  [[nodiscard]] status_t FillRestoredFile(TargetFile* out, const GFileInfo& info, bool storedRaw);
  // `made`, when given, holds the owner and group the node was made with.
  [[nodiscard]] status_t FinishNode(BNode* node, const GFileInfo& info,
                                    const NodeMetadata* made = nullptr);
  [[nodiscard]] status_t LinkToEarlierName(BDirectory* parent, const std::string& leaf);
  void RemovePartialFile(BDirectory* parent, const std::string& leaf, TargetFile* out);
  // Sets mediumFailed and returns status.
  [[nodiscard]] status_t MediumFailure(status_t status);
  [[nodiscard]] status_t RestoreDirectory(BDirectory* parent, const std::string& leaf,
                                          const GFileInfo& info);
  [[nodiscard]] status_t RestoreSymLink(BDirectory* parent, const std::string& leaf,
                                        const GFileInfo& info);
  [[nodiscard]] status_t ReadAttributeData(const GAttributeInfo& info, std::vector<uint8>* buffer);
  // One attribute; a non-user attribute the process may not write is no
  // failure.
  // Reads an attribute block into the sets: the attributes to write before
  // the metadata, and those a change of owner would drop. Guarded ones are
  // left out as RestoreAttributes leaves them out; a damaged record sets
  // recordDamaged_.
  [[nodiscard]] status_t ReadRestoredAttributes(AttributeSet* beforeOwner,
                                                AttributeSet* afterOwner);
  // Whether a regular file's record is read whole and handed to the
  // restore writer (files of up to RestoreWriter::kLargestFile of the
  // backup file itself, while the writer has room).
  bool HandsOver(const GFileInfo& info) const;
  [[nodiscard]] status_t RestoreThroughWriter(BDirectory* parent, const std::string& leaf,
                                              const GFileInfo& info, bool storedRaw);
  [[nodiscard]] status_t ReadRestoredData(RestoredFile* file, const GFileInfo& info,
                                          bool storedRaw);
  [[nodiscard]] status_t LearnHoleBlockSize(TargetFile* out);
  // The expander of the record in hand's payload (nullptr for one stored as
  // it lies), begun.
  [[nodiscard]] status_t BeginPayload(bool storedRaw, StreamExpander** expander);
  // The payload into `out`, from the read-ahead when it has it inflated,
  // else read (and inflated) here; *outputFailed when `out` failed.
  [[nodiscard]] status_t CopyRestoredPayload(BDataIO* out, const GFileInfo& info,
                                             StreamExpander* expander, bool* outputFailed);

  [[nodiscard]] status_t CheckRecordBody(bool readData, int64* storedBytes);
  [[nodiscard]] status_t VerifyRegularFile(BEntry* entry, const GFileInfo& info, bool storedRaw);
  [[nodiscard]] status_t VerifyDirectory(BEntry* entry, const GFileInfo& info);
  [[nodiscard]] status_t VerifySymLink(BEntry* entry, const GFileInfo& info);
  [[nodiscard]] status_t VerifyNodeEnds(BFile* node);
  [[nodiscard]] static status_t SeekNodeTo(BFile* node, int64 offset);
  int32 FindNodeAttribute(const char* name) const;
  [[nodiscard]] status_t VerifyMetadata(BStatable* node, const GFileInfo& info);

  // Reserves room in the backup file for records held in the buffer.
  class FileSpaceReserver : public SpaceReserver {
   public:
    explicit FileSpaceReserver(BFile* file) : file_(file) {}
    [[nodiscard]] status_t Reserve(off_t offset, off_t length) override;

   private:
    BFile* file_;
  };

 protected:
  // The device medium shares the node code and puts its chain of segment
  // files behind the same stream.
  BPath location;
  // Declared before file, so that it is released after the file is closed.
  FileLock mediumLock_;
  // The fresh set's file while a fresh start writes it, and its lock; after
  // FinishFresh the lock holds the file now named by location.
  std::string freshPath_;
  bool freshOpen_ = false;
  FileLock freshLock_;
  BFile file;
  MediumWrapper mediumWrapper_;
  std::unique_ptr<BPositionIO> wrappedFile_;  // the wrapper's stream over `file`
  SourceWrapper sourceWrapper_;
  FileSpaceReserver reserver_{&file};
  std::unique_ptr<uint8[]> inBuffer;
  std::unique_ptr<uint8[]> outBuffer;
  std::unique_ptr<uint8[]> compareBuffer;

  StreamBuffer stream_;
  StreamCompressor compressor_;
  StreamExpander expander_;
  RecordWriter writer_;
  RecordReader reader_;
  AttributeSet attributes_;
  AttributeSet nodeAttributes_;       // a node's attributes while verifying
  std::vector<uint8> attributeData_;  // one stored attribute's data
  AttributeSet beforeOwner_;          // a restored node's attributes written before its owner
  AttributeSet afterOwner_;           // and those written after it
  RestoreDestination destination_;
  std::string openRefusal_;
  RecordExtension extension_;  // the record being written
  bool timeClamped_ = false;
  AttributeSet restoredAttributes_;  // a record's attributes while restoring
  bool recordDamaged_ = false;       // its checksums failed

  // The first name restored of each hard-linked node (device, inode), for
  // its later names to link to; its folder is found again through a
  // destination of its own, as safely as any restored node's. A node is
  // forgotten once as many of its names have come as its records count
  // links, so that the map holds only nodes with names still to come.
  struct RestoredLink {
    std::string firstName;
    uint32 namesSeen = 0;
    uint32 linkCount = 0;  // the most any of its records counted
  };
  std::map<std::pair<uint64, uint64>, RestoredLink> restoredLinks_;
  RestoreDestination linkSource_;
  std::string restoring_;  // the destination of the record in hand
  size_t holeBlockSize_ = 0;
  // Whether records are read straight from the backup file itself (not a
  // tape, not a chain of disks, not a medium seen through a wrapper).
  bool ReadsOwnFile() const;
  // Compressed payloads of the backup file read ahead and inflated on other
  // threads while a restore writes; made at the first one, gone at Close.
  // Only the backup file itself is read ahead.
  bool ReadsAhead() const;
  [[nodiscard]] status_t FillFromReadAhead(BDataIO* out, const GFileInfo& info, bool* taken,
                                           bool* outputFailed);
  std::unique_ptr<RestoreReadAhead> readAhead_;
  // Starts the write-out of the backup file's records as a run on several
  // threads writes them, so that the sync at its end has little left to
  // wait for; the pages stay cached for the verify pass.
  WriteBehind writeBehind_{true};
  off_t sentTo_ = 0;
  bool restorePoolSet_ = false;  // SetRestorePool was called
  CompressionPool* restorePool_ = nullptr;
  size_t restoreBudget_ = RestoreReadAhead::kDefaultBudget;
  BDirectory* restoredDirectory_ = nullptr;  // kept by destination_
  RestoreWriter* restoreWriter_ = nullptr;
  bool ownRecordStream_ = true;  // records are read through stream_
  off_t recordStart_ = -1;       // where the body of the record in hand begins
};
