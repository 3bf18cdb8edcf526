// FileBacker: the file medium. The whole backup stream is the contents of
// one backup file on a mounted volume; it writes, restores, verifies and
// scans file records there.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "media/AttributeSet.h"
#include "media/Backer.h"
#include "media/RecordReader.h"
#include "media/RecordWriter.h"
#include "media/RestoreDestination.h"
#include "media/StreamBuffer.h"
#include "media/StreamCompressor.h"
#include "media/StreamExpander.h"
#include "platform/File.h"
#include "platform/Path.h"

class BNode;
class BStatable;
class SizedSource;
class TargetFile;
struct GFileInfo;

class FileBacker : public Backer {
 public:
  FileBacker(const BPath& location, bool startFresh);
  ~FileBacker() override;

  status_t OpenForBackup() override;
  status_t OpenForRestore() override;
  status_t OpenForRebuild() override;
  // Set when an open refused the location: it is a FIFO, a character
  // device, a link, a folder or a socket, not a regular file or a block
  // device.
  std::string OpenRefusal() const override { return openRefusal_; }
  status_t Close() override;
  ssize_t Read(void* buffer, size_t length) override;
  ssize_t Write(const void* buffer, size_t length) override;
  off_t Seek(off_t offset, int32 whence) override;
  off_t Position() override;
  status_t SetSize(off_t size) override;
  status_t BackupFile(BEntry* entry) override;
  status_t RestoreFile(BPath* destination) override;
  status_t VerifyFile(BPath* path) override;
  status_t SetCompression(int32 mode) override;
  status_t GetEntryRef(entry_ref* ref) override;
  status_t RebuildDatabases(GMedia* media, RebuildListener* listener) override;
  status_t AskForMediaNumber(uint32 number) override;
  status_t Unmount() override;
  status_t Flush() override;

  // Reads all of the node's attributes and writes the attribute block.
  status_t BackupAttributes(BNode* node);
  // Reads an attribute block and writes its attributes to the node.
  status_t RestoreAttributes(BNode* node);
  // Reads an attribute block and compares it with the node's attributes.
  status_t VerifyAttributes(BNode* node);

  static constexpr const char* kBackupFileType = "application/x-vnd.Tandro-backup_file";

  // The rebuild scan's primitives (FileBackerRebuild.cpp).
  // Reads a BackupHeader and its strings at the current position. On success
  // the strings are malloc'd for the caller to free, `version` (and
  // `swapOnRead`) follow the header and the medium stands after the strings;
  // on failure nothing is returned and the position is not restored.
  status_t CheckHeader(char** catalogName, long* backupTime, char** selectorName,
                       char** predicate, bool* compressed);
  // At a record boundary: 1 after a fileMagicHeader (or at once in backup
  // sets older than kStreamVersion), 0 back where it was when the 16 bytes
  // are something else, -1 at the end of the medium, or a failing read.
  int32 CheckForFileHeader();
  // Skips one record body and sets `path` to its stored path: 0, -1 when
  // the medium ends first, B_BAD_DATA for damage, B_BAD_VALUE for a record
  // skipped whole whose path is no clean absolute path.
  status_t CheckFile(BPath* path);

 private:
  status_t OpenForReading();
  // Opens the location in `mode`, never through a link, and refuses a node
  // that is not a regular file or a block device (B_BAD_TYPE), judged on the
  // opened descriptor itself.
  status_t OpenMediumFile(uint32 mode);
  void NoteRefusal();
  bool IsOpen() const { return stream_.Target() != nullptr; }
  status_t GatherAttributes(BNode* node);
  bool IsStoredRawType() const;
  status_t WriteRecord(const char* path, GFileInfo info, SizedSource* data,
                       const char* linkText);
  void DropRecordFrom(off_t bodyStart);

  status_t RestoreRegularFile(BDirectory* parent, const std::string& leaf, const GFileInfo& info,
                              bool storedRaw);
  // The regular file's data; its attributes and metadata come after.
  status_t FillRestoredFile(TargetFile* out, const GFileInfo& info, bool storedRaw);
  status_t FinishNode(BNode* node, const GFileInfo& info);
  void RemovePartialFile(BDirectory* parent, const std::string& leaf, TargetFile* out);
  // Sets mediumFailed and returns status.
  status_t MediumFailure(status_t status);
  status_t OpenExistingForRestore(BDirectory* parent, const std::string& leaf, TargetFile* out);
  status_t RestoreDirectory(BDirectory* parent, const std::string& leaf, const GFileInfo& info);
  status_t RestoreSymLink(BDirectory* parent, const std::string& leaf, const GFileInfo& info);
  status_t ReadAttributeData(const GAttributeInfo& info, std::vector<uint8>* buffer);

  status_t VerifyRegularFile(BEntry* entry, const GFileInfo& info, bool storedRaw);
  status_t VerifyDirectory(BEntry* entry, const GFileInfo& info);
  status_t VerifySymLink(BEntry* entry, const GFileInfo& info);
  status_t VerifyNodeEnds(BFile* node);
  status_t VerifyMetadata(BStatable* node, const GFileInfo& info);

  // Reserves room in the backup file for records held in the buffer.
  class FileSpaceReserver : public SpaceReserver {
   public:
    explicit FileSpaceReserver(BFile* file) : file_(file) {}
    status_t Reserve(off_t offset, off_t length) override;

   private:
    BFile* file_;
  };

  BPath location;
  BFile file;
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
  AttributeSet nodeAttributes_;      // a node's attributes while verifying
  std::vector<uint8> attributeData_;  // one stored attribute's data
  RestoreDestination destination_;
  std::string openRefusal_;
};
