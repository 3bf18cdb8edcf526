/*
 * Builds trees of files with known bytes, modes, times and xattrs, drives a FileBacker over them,
 * and reads the results back through plain system calls. BackupTree returns the offset of each
 * record it kept; RestoreRecords and VerifyRecords hand those offsets to SeekToRecord before each
 * call on the medium. A medium that fails to open gives an empty list instead of a test failure,
 * so callers need to check the size of what they get.
 */
#include "media/MediaTest_testutil.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "media/BackupHeader.h"
#include "media/FileBacker.h"
#include "media/StreamFormat.h"
#include "platform/Entry.h"
#include "platform/Path.h"

ScratchDir::ScratchDir() {
  char pattern[] = "/tmp/tandro-media-XXXXXX";
  // mkdtemp fills in the X characters in place. If it fails, path_ stays empty and the destructor
  // removes nothing.
  if (mkdtemp(pattern) != nullptr) path_ = pattern;
  // mkdtemp creates the folder with mode 0700; a child started by RunAsNobody could not enter it
  // without this.
  chmod(path_.c_str(), 0755);
}

ScratchDir::~ScratchDir() {
  if (path_.empty()) return;
  std::error_code ignored;
  // Make read-only folders removable first.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    // is_directory follows links, and so does chmod: without the link check, a link to a folder
    // outside the tree would have its target's mode changed.
    if (it->is_directory(ignored) && !it->is_symlink(ignored)) chmod(it->path().c_str(), 0755);
  }
  std::filesystem::remove_all(path_, ignored);
}

void WriteBytes(const std::string& path, const std::string& bytes, mode_t mode) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, mode);
  if (fd < 0) return;
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t count = write(fd, bytes.data() + done, bytes.size() - done);
    if (count <= 0) break;
    done += static_cast<size_t>(count);
  }
  close(fd);
  // The mode given to open is cut by the umask and ignored for a file that exists already, so it
  // is set again here.
  chmod(path.c_str(), mode);
}

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream contents;
  contents << in.rdbuf();
  return contents.str();
}

std::string PatternBytes(size_t length, bool compressible, uint32 seed) {
  std::string bytes(length, '\0');
  for (size_t i = 0; i < length; i++) {
    // The seed steps on with unsigned wraparound, so the same seed gives the same bytes on each
    // run. The byte is taken from bit 16 upwards because the low bits of such a generator repeat
    // after short periods.
    seed = seed * 1103515245u + 12345u;
    bytes[i] = compressible ? "Tandro backs up files "[i % 22] : static_cast<char>(seed >> 16);
  }
  return bytes;
}

std::string MixedBytes(size_t length, uint32 seed) {
  std::string bytes;
  while (bytes.size() < length) {
    bytes += PatternBytes(2048, true, seed);
    // The seed moves on each round so that the random runs differ and a compressor can't match one
    // against another. A length of 5000 builds 8192 bytes and cuts them to 2048 of text, 2048
    // random and 904 of text.
    bytes += PatternBytes(2048, false, seed++);
  }
  bytes.resize(length);
  return bytes;
}

bool SetRawXattr(const std::string& path, const std::string& name, const std::string& value) {
  // Acts on a link itself, not on its target; flags of 0 create the attribute or replace it.
  return lsetxattr(path.c_str(), name.c_str(), value.data(), value.size(), 0) == 0;
}

void MakeDirectory(const std::string& path, mode_t mode) {
  mkdir(path.c_str(), mode);
  chmod(path.c_str(), mode);
}

void SetTimes(const std::string& path, time_t atime, time_t mtime) {
  // The nanoseconds are zero, matching NodeView, which keeps whole seconds only.
  struct timespec times[2] = {{atime, 0}, {mtime, 0}};
  utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

NodeView ViewNode(const std::string& path) {
  NodeView view;
  struct stat st;
  // A node that can't be examined comes back with exists false and the other fields at their
  // defaults.
  if (lstat(path.c_str(), &st) != 0) return view;
  view.exists = true;
  view.mode = st.st_mode;
  view.uid = st.st_uid;
  view.gid = st.st_gid;
  view.atime = st.st_atim.tv_sec;
  view.mtime = st.st_mtim.tv_sec;
  if (S_ISLNK(st.st_mode)) {
    char text[4096];
    ssize_t length = readlink(path.c_str(), text, sizeof(text));
    if (length >= 0) view.linkText.assign(text, static_cast<size_t>(length));
    // Links return here, so their view carries no xattrs and no data.
    return view;
  }
  char names[65536];
  ssize_t listed = llistxattr(path.c_str(), names, sizeof(names));
  // The names lie end to end, each closed by a NUL: "user.a" and "user.b" fill 14 bytes, and start
  // goes 0, 7, 14. A failed listing is negative and skips the loop.
  for (ssize_t start = 0; start < listed;) {
    std::string name(names + start);
    start += static_cast<ssize_t>(name.size()) + 1;
    std::string value(65536, '\0');
    ssize_t size = lgetxattr(path.c_str(), name.c_str(), value.data(), value.size());
    if (size >= 0) view.xattrs[name] = value.substr(0, static_cast<size_t>(size));
  }
  if (S_ISREG(st.st_mode)) view.data = ReadBytes(path);
  return view;
}

std::vector<std::string> WalkTree(const std::string& root) {
  std::vector<std::string> nodes;
  std::error_code ignored;
  for (auto it = std::filesystem::recursive_directory_iterator(root, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    // Cuts off root and the slash behind it: with root "/tmp/x", "/tmp/x/a/b" becomes "a/b". A
    // root that ends in a slash would lose one character too many.
    nodes.push_back(it->path().string().substr(root.size() + 1));
  }
  return nodes;
}

int RunAsNobody(const std::function<int()>& body) {
  // Empties the stdio buffers before the fork, so that the child gets no copy of pending output to
  // print a second time.
  fflush(nullptr);
  pid_t child = fork();
  if (child == 0) {
    // The user id goes last, since without root the process may no longer change its groups. Exit
    // code 100 tells the caller that dropping the rights failed, so a body should not return it.
    if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(100);
    // _exit skips the exit handlers and static destructors inherited from the test process.
    _exit(body());
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

status_t SeekToRecord(FileBacker* backer, off_t offset) {
  if (backer->Seek(offset, 0) != offset) return B_ERROR;
  StreamUUID magic;
  if (backer->Read(&magic, sizeof(magic)) != static_cast<ssize_t>(sizeof(magic))) return B_ERROR;
  // The magic is stored in stream order and must be turned back before comparing. On success the
  // medium stands just behind it, where RestoreFile and VerifyFile are called.
  UnByteSwapUUID(&magic);
  return SameUUID(magic, fileMagicHeader) ? B_OK : B_BAD_DATA;
}

void SetRecordSize(const std::string& backupFile, off_t offset, int64 size) {
  int fd = open(backupFile.c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  // The body: nameLength, the path, then GFileInfo with `size` at 12.
  uint32 nameLength = 0;
  ASSERT_EQ(pread(fd, &nameLength, 4, offset + 16), 4);
  // For a record at offset 100 with a 10-byte path the field lies at 100 + 16 + 4 + 10 + 12 = 142.
  off_t field = offset + 16 + 4 + static_cast<off_t>(StreamOrder32(nameLength)) + 12;
  uint64 stored = StreamOrder64(static_cast<uint64>(size));
  ASSERT_EQ(pwrite(fd, &stored, 8, field), 8);
  close(fd);
}

std::vector<StoredRecord> BackupTree(const std::string& backupFile, const std::string& root,
                                     bool compress, bool startFresh, const SetHeader& set,
                                     const std::function<void(FileBacker*)>& prepare) {
  std::vector<StoredRecord> records;
  FileBacker backer(BPath(backupFile.c_str()), startFresh);
  if (prepare) prepare(&backer);
  if (backer.OpenForBackup() != B_OK) return records;
  EXPECT_EQ(backer.SetCompression(compress ? 1 : 0), B_OK);
  // Goes to the end, so that with startFresh false the new set follows those already in the file.
  EXPECT_GE(backer.Seek(0, 2), 0);
  std::vector<uint8> header =
      MakeBackupHeaderBlock(set.backupTime, compress, set.catalog, set.selector, set.predicate);
  EXPECT_EQ(backer.Write(header.data(), header.size()), static_cast<ssize_t>(header.size()));
  for (const std::string& relative : WalkTree(root)) {
    // Taken before the magic is written, because SeekToRecord expects to find the magic at the
    // stored offset.
    off_t offset = backer.Position();
    StreamUUID magic = fileMagicHeader;
    ByteSwapUUID(&magic);
    BEntry entry((root + "/" + relative).c_str());
    bool magicWritten = backer.Write(&magic, sizeof(magic)) == static_cast<ssize_t>(sizeof(magic));
    if (magicWritten && backer.BackupFile(&entry) == B_OK) {
      records.push_back(StoredRecord{relative, offset, backer.sourceChanged});
    } else {
      // A node that could not be backed up leaves a partial record. Going back and cutting the
      // file there lets the next record start at the same offset, and the failed node is missing
      // from the returned list.
      EXPECT_EQ(backer.Seek(offset, 0), static_cast<off_t>(offset));
      EXPECT_EQ(backer.SetSize(offset), B_OK);
    }
  }
  EXPECT_EQ(backer.Flush(), B_OK);
  return records;
}

std::vector<status_t> RestoreRecords(const std::string& backupFile,
                                     const std::vector<StoredRecord>& records,
                                     const std::string& destination, bool compressed) {
  std::vector<status_t> results;
  FileBacker backer(BPath(backupFile.c_str()), false);
  if (backer.OpenForRestore() != B_OK) return results;
  EXPECT_EQ(backer.SetCompression(compressed ? 2 : 0), B_OK);
  backer.SetRestoreRoot(destination.c_str());
  for (const StoredRecord& record : records) {
    status_t status = SeekToRecord(&backer, record.offset);
    if (status == B_OK) {
      BPath target((destination + "/" + record.relative).c_str());
      status = backer.RestoreFile(&target);
    }
    // A failed seek is recorded as well, so results[i] belongs to records[i].
    results.push_back(status);
  }
  return results;
}

std::vector<status_t> VerifyRecords(const std::string& backupFile,
                                    const std::vector<StoredRecord>& records,
                                    const std::string& root, bool compressed) {
  std::vector<status_t> results;
  FileBacker backer(BPath(backupFile.c_str()), false);
  if (backer.OpenForRestore() != B_OK) return results;
  EXPECT_EQ(backer.SetCompression(compressed ? 2 : 0), B_OK);
  for (const StoredRecord& record : records) {
    status_t status = SeekToRecord(&backer, record.offset);
    if (status == B_OK) {
      BPath target((root + "/" + record.relative).c_str());
      status = backer.VerifyFile(&target);
    }
    results.push_back(status);
  }
  return results;
}
