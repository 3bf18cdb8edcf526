// Helpers for the media tests: scratch folders under /tmp, raw views of
// nodes (status, data, link text, every xattr byte for byte), running a
// piece of a test as an unprivileged user, and driving a file medium through
// a whole backup, restore and verify the way the jobs do.
#pragma once

#include <sys/types.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/SupportDefs.h"

class FileBacker;

// A fresh folder (mkdtemp), removed with its contents afterwards.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::string& Path() const { return path_; }
  std::string Child(const std::string& relative) const { return path_ + "/" + relative; }

 private:
  std::string path_;
};

void WriteBytes(const std::string& path, const std::string& bytes, mode_t mode = 0644);
std::string ReadBytes(const std::string& path);
std::string PatternBytes(size_t length, bool compressible, uint32 seed = 1);
// Compressible and random runs of 2 KiB by turns, as real files compress:
// about half.
std::string MixedBytes(size_t length, uint32 seed);
bool SetRawXattr(const std::string& path, const std::string& name, const std::string& value);
void MakeDirectory(const std::string& path, mode_t mode = 0755);
void SetTimes(const std::string& path, time_t atime, time_t mtime);

// What a node is, seen through plain system calls.
struct NodeView {
  bool exists = false;
  mode_t mode = 0;
  uid_t uid = 0;
  gid_t gid = 0;
  time_t atime = 0;
  time_t mtime = 0;
  std::string data;                           // regular files
  std::string linkText;                       // links
  std::map<std::string, std::string> xattrs;  // full names, stored bytes
};

NodeView ViewNode(const std::string& path);
// Every node below root (root itself excluded), keyed by its path relative
// to root, in walk order (a directory before its contents).
std::vector<std::string> WalkTree(const std::string& root);

// Runs `body` in a child process as uid/gid 65534; returns its exit code
// (or -1 when it did not exit normally). The caller holds no threads of its
// own then: a lock one of them holds at the fork stays held in the child.
int RunAsNobody(const std::function<int()>& body);
const uid_t kNobody = 65534;

struct StoredRecord {
  std::string relative;  // path below the backed-up root
  off_t offset;          // where its fileMagicHeader starts
  bool changed = false;  // the medium said the node changed while it was read
};

// Backs up every node below `root` into the backup file as one backup set,
// the way the backup run does; returns the records written.
// The set's header names the catalog "Home", the selector "all files" and
// the time 1000 unless told otherwise.
struct SetHeader {
  const char* catalog = "Home";
  const char* selector = "all files";
  const char* predicate = "name == *";
  int32 backupTime = 1000;
};
// `prepare` may set up the medium (its seams) before it is opened.
std::vector<StoredRecord> BackupTree(const std::string& backupFile, const std::string& root,
                                     bool compress, bool startFresh = true,
                                     const SetHeader& header = SetHeader(),
                                     const std::function<void(FileBacker*)>& prepare = nullptr);
// Restores the records into `destination` (the restore root); returns the
// statuses of RestoreFile, one per record.
std::vector<status_t> RestoreRecords(const std::string& backupFile,
                                     const std::vector<StoredRecord>& records,
                                     const std::string& destination, bool compressed);
// Verifies the records against the nodes below `root`.
std::vector<status_t> VerifyRecords(const std::string& backupFile,
                                    const std::vector<StoredRecord>& records,
                                    const std::string& root, bool compressed);

// Positions the medium on a record (after its fileMagicHeader).
status_t SeekToRecord(FileBacker* backer, off_t offset);

// Rewrites the `size` field of the GFileInfo of the record whose
// fileMagicHeader starts at `offset` in the backup file (its data stays).
void SetRecordSize(const std::string& backupFile, off_t offset, int64 size);
