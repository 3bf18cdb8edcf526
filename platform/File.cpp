/*
 * Opens a file through a BEntry and does its input and output on the descriptor held by the BNode
 * base. The constructors and the other SetTo forms build a BEntry and end in SetTo(const BEntry*),
 * so the rules for opening stand in one place. The other methods start from InitCheck and hand its
 * status back when no file is open. Failures of system calls become negative status codes through
 * errno.
 */
#include "platform/File.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/Entry.h"

namespace {

// SetTo refuses a mode with a bit outside this set, because the mode is passed on as open flags
// and an unknown bit would reach the system call.
constexpr uint32 kKnownModes =
    B_ACCESS_MODE_MASK | B_FAIL_IF_EXISTS | B_CREATE_FILE | B_ERASE_FILE | B_OPEN_AT_END;

}  // namespace

BFile::BFile() = default;

// The status of SetTo is dropped here, since a constructor cannot return it; callers ask
// InitCheck.
BFile::BFile(const entry_ref* ref, uint32 openMode) { SetTo(ref, openMode); }

BFile::BFile(const BEntry* entry, uint32 openMode) { SetTo(entry, openMode); }

BFile::BFile(const char* path, uint32 openMode) { SetTo(path, openMode); }

BFile::BFile(const BDirectory* dir, const char* path, uint32 openMode) {
  SetTo(dir, path, openMode);
}

BFile::BFile(const BFile& other) : BNode(other), BPositionIO(), mode_(other.mode_) {}

BFile& BFile::operator=(const BFile& other) {
  if (this == &other) return *this;
  BNode::operator=(other);
  mode_ = other.mode_;
  return *this;
}

BFile::~BFile() = default;

void BFile::Unset() {
  BNode::Unset();
  mode_ = 0;
}

status_t BFile::SetTo(const entry_ref* ref, uint32 openMode) {
  BEntry entry(ref);
  return SetTo(&entry, openMode);
}

status_t BFile::SetTo(const char* path, uint32 openMode) {
  BEntry entry(path);
  return SetTo(&entry, openMode);
}

status_t BFile::SetTo(const BDirectory* dir, const char* path, uint32 openMode) {
  BEntry entry(dir, path);
  return SetTo(&entry, openMode);
}

// The old file is given up before the arguments are checked, so a failed call does not leave the
// previous file open.
status_t BFile::SetTo(const BEntry* entry, uint32 openMode) {
  Unset();
  if (entry == nullptr || (openMode & ~kKnownModes) != 0) return Fail(B_BAD_VALUE);
  status_t status = entry->InitCheck();
  if (status != B_OK) return Fail(status);
  // O_NONBLOCK keeps a FIFO from blocking the open; it is cleared afterwards.
  int fd = -1;
  status = entry->Open(static_cast<int>(openMode) | O_NOCTTY | O_NONBLOCK, 0666, &fd);
  if (status != B_OK) return Fail(status);
  struct stat st;
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    status = S_ISDIR(st.st_mode) ? B_IS_A_DIRECTORY : status_from_last_errno();
    close(fd);
    return Fail(status);
  }
  int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  // Handing over the descriptor comes last: the failures above close it themselves. mode_ is set
  // only now, so after a failed open it keeps the 0 from Unset.
  BNode::Adopt(fd, false);
  mode_ = openMode;
  return B_OK;
}

bool BFile::IsReadable() const {
  // The access mode is compared as a whole value under the mask, not tested bit by bit. InitCheck
  // is needed too, as mode_ alone does not tell whether a file is open.
  uint32 access = mode_ & B_ACCESS_MODE_MASK;
  return InitCheck() == B_OK && (access == B_READ_ONLY || access == B_READ_WRITE);
}

bool BFile::IsWritable() const {
  uint32 access = mode_ & B_ACCESS_MODE_MASK;
  return InitCheck() == B_OK && (access == B_WRITE_ONLY || access == B_READ_WRITE);
}

// One successful read ends the call, so the count may be smaller than size; only an interrupted
// call is repeated.
ssize_t BFile::Read(void* buffer, size_t size) {
  if (InitCheck() != B_OK) return InitCheck();
  ssize_t result;
  do {
    result = read(Fd(), buffer, size);
  } while (result < 0 && errno == EINTR);
  return result >= 0 ? result : status_from_last_errno();
}

ssize_t BFile::Write(const void* buffer, size_t size) {
  if (InitCheck() != B_OK) return InitCheck();
  ssize_t result;
  do {
    result = write(Fd(), buffer, size);
  } while (result < 0 && errno == EINTR);
  return result >= 0 ? result : status_from_last_errno();
}

// pread leaves the shared position alone, so Read goes on from where it was.
ssize_t BFile::ReadAt(off_t position, void* buffer, size_t size) {
  if (InitCheck() != B_OK) return InitCheck();
  if (position < 0) return B_BAD_VALUE;
  ssize_t result;
  do {
    result = pread(Fd(), buffer, size, position);
  } while (result < 0 && errno == EINTR);
  return result >= 0 ? result : status_from_last_errno();
}

ssize_t BFile::WriteAt(off_t position, const void* buffer, size_t size) {
  if (InitCheck() != B_OK) return InitCheck();
  if (position < 0) return B_BAD_VALUE;
  ssize_t result;
  do {
    result = pwrite(Fd(), buffer, size, position);
  } while (result < 0 && errno == EINTR);
  return result >= 0 ? result : status_from_last_errno();
}

off_t BFile::Seek(off_t position, uint32 whence) {
  if (InitCheck() != B_OK) return InitCheck();
  // Linux knows further whence values, such as SEEK_DATA, which are refused here.
  if (whence != SEEK_SET && whence != SEEK_CUR && whence != SEEK_END) return B_BAD_VALUE;
  off_t result = lseek(Fd(), position, static_cast<int>(whence));
  return result >= 0 ? result : status_from_last_errno();
}

off_t BFile::Position() const {
  if (InitCheck() != B_OK) return InitCheck();
  // A seek by 0 from the current place reports the position without moving it.
  off_t result = lseek(Fd(), 0, SEEK_CUR);
  return result >= 0 ? result : status_from_last_errno();
}

status_t BFile::SetSize(off_t size) {
  if (InitCheck() != B_OK) return InitCheck();
  if (size < 0) return B_BAD_VALUE;
  return ftruncate(Fd(), size) == 0 ? B_OK : status_from_last_errno();
}

// The base is named because a plain GetSize call would call this method again.
status_t BFile::GetSize(off_t* size) const { return BStatable::GetSize(size); }
