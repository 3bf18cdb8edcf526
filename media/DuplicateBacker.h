// DuplicateBacker: the pseudo-medium of the volume copy. It writes no stream:
// BackupFile copies one node of the source volume to the same path below the
// destination volume's mount point, with its attributes, owner, permissions
// and times, and VerifyFile compares a node with its copy. Absolute links
// into the source volume are rewritten to point into the destination.
//
// Beside the plain node copy it keeps what users expect of a copy: the holes
// of sparse files stay holes (file data moves in the kernel where it can),
// the other names of a multiply-linked file become hard links to its one
// copy, links up to the system's longest text are copied whole, and nothing
// in the destination (a planted link in a parent folder, a link or FIFO in a
// file's place) is ever followed. A source file that cannot be opened leaves
// nothing behind on the destination.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "media/Backer.h"
#include "media/RestoreDestination.h"
#include "platform/NodeMetadata.h"

class BDirectory;
class BNode;
class BVolume;

class DuplicateBacker : public Backer {
 public:
  // The destination is not owned; startFresh is kept as the other media
  // keep it (nothing here reads it).
  DuplicateBacker(BVolume* destination, bool startFresh);
  ~DuplicateBacker() override;

  // The stream operations do nothing.
  status_t OpenForBackup() override { return B_OK; }
  status_t OpenForRestore() override { return B_OK; }
  status_t OpenForRebuild() override { return B_OK; }
  status_t Close() override { return B_OK; }
  ssize_t Read(void*, size_t) override { return 0; }
  ssize_t Write(const void*, size_t) override { return 0; }
  off_t Seek(off_t, int32) override { return 0; }
  off_t Position() override { return 0; }
  status_t SetSize(off_t) override { return B_OK; }
  status_t RestoreFile(BPath*) override { return B_OK; }
  status_t SetCompression(int32) override { return B_OK; }
  status_t GetEntryRef(entry_ref*) override { return B_OK; }
  status_t RebuildDatabases(GMedia*, RebuildListener*) override { return B_ERROR; }
  status_t AskForMediaNumber(uint32) override { return B_ERROR; }
  status_t Unmount() override { return B_OK; }
  status_t Flush() override { return B_OK; }

  // Copies the node. brokenLink: a link's text could not be read
  // (B_ENTRY_NOT_FOUND); sourceFailed: the source node could not be opened
  // or read, and nothing of it was left on the destination.
  status_t BackupFile(BEntry* entry) override;
  // 0 when the copy of the node at path matches it: permissions, owner,
  // group, modification time (not for directories), then by kind the data,
  // the link's target within its volume, and the attributes. -1 (B_ERROR)
  // at the first difference, or the status of a step that failed.
  status_t VerifyFile(BPath* path) override;

  // Copies every attribute of `from` onto `to`. 0, or the first failing
  // status (an attribute of another namespace that the kernel refuses to
  // write is passed over).
  status_t CopyAttributes(BNode* from, BNode* to);
  // 0 when `copy` has every attribute of `source` with the same type and
  // data (it may have more); -1 at a difference, or a failing status.
  status_t VerifyAttributes(BNode* source, BNode* copy);

  // Where the node at the absolute `path`, on the volume mounted at
  // `sourceMount`, goes: the source mount point replaced by the
  // destination's. B_ERROR for the root of the source volume (it has no
  // destination) or a path outside the source volume.
  static status_t DestinationPath(const std::string& path, const std::string& sourceMount,
                                  const std::string& destinationMount, std::string* destination);

  // The text a copied link gets: relative texts keep their meaning from the
  // same place ("y" -> "./y", "../y" kept), and an absolute text into the
  // source volume (dangling, or whose target lies on the link's own device)
  // points into the destination volume; any other text is kept.
  // targetExists and sameDevice describe the absolute text's target.
  static std::string CopiedLinkText(const std::string& text, const std::string& sourceMount,
                                    const std::string& destinationMount, bool targetExists,
                                    bool sameDevice);

  // Copying into a directory changes its times: gives every directory copied
  // so far its source's permissions and times again, deepest first. The job
  // calls it when its copy loop ends. Returns the first failing status.
  status_t FinishDirectories();

  // The bytes of file data the last BackupFile copied.
  int64 LastBytes() const { return lastBytes_; }

 private:
  struct CopiedDirectory {
    std::string destination;
    NodeMetadata metadata;
  };

  status_t SourceMountOf(BEntry* entry, dev_t device, std::string* mount);
  status_t DestinationMount(std::string* mount);
  status_t CopyRegularFile(BEntry* entry, const struct stat& st, BDirectory* parent,
                           const std::string& leaf, const std::string& destination);
  status_t LinkToEarlierCopy(const std::string& earlier, BDirectory* parent,
                             const std::string& leaf);
  status_t CopyDirectory(BEntry* entry, const struct stat& st, BDirectory* parent,
                         const std::string& leaf, const std::string& destination);
  status_t CopySymLink(BEntry* entry, const struct stat& st, BDirectory* parent,
                       const std::string& leaf, const std::string& sourceMount);
  status_t CopySpecialNode(const struct stat& st, BDirectory* parent, const std::string& leaf);
  status_t ApplyMetadata(BNode* node, const NodeMetadata& metadata);

  status_t VerifyRegularFile(BEntry* source, BEntry* copy);
  status_t VerifySymLink(BEntry* source, BEntry* copy, const std::string& sourceMount,
                         const std::string& destinationMount);

  BVolume* destination_;
  std::string destinationMount_;
  dev_t sourceDevice_ = -1;
  std::string sourceMount_;
  RestoreDestination parents_;
  RestoreDestination linkParents_;  // the parent of an earlier copy to link to
  std::unique_ptr<uint8[]> copyBuf_;
  std::unique_ptr<uint8[]> compareBuf_;
  // The first copy of each multiply-linked source file, by (device, inode).
  std::map<std::pair<dev_t, ino_t>, std::string> linkedCopies_;
  std::vector<CopiedDirectory> directories_;
  int64 lastBytes_ = 0;
  bool kernelCopy_ = true;  // the kernel copies between the two volumes
};
