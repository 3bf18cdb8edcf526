#include "platform/NodeCopy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/Directory.h"
#include "platform/Errors.h"
#include "platform/File.h"
#include "platform/NodeDescriptor.h"

namespace {

// One call of copy_file_range moves at most this much, so that a huge
// extent is still copied in steps.
const size_t kKernelCopyStep = 1 << 30;

bool LeafIsSound(const char* leaf) {
  return leaf != nullptr && leaf[0] != '\0' && strchr(leaf, '/') == nullptr;
}

// Reads and writes one range through the buffer.
status_t CopyThroughBuffer(int from, int to, off_t start, off_t end, uint8* buffer,
                           size_t bufferSize, bool* readFailed) {
  off_t position = start;
  while (position < end) {
    size_t want = static_cast<size_t>(end - position) < bufferSize
                      ? static_cast<size_t>(end - position)
                      : bufferSize;
    ssize_t got = pread(from, buffer, want, position);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      *readFailed = true;
      return status_from_last_errno();
    }
    if (got == 0) return B_OK;  // the source got shorter meanwhile
    ssize_t done = 0;
    while (done < got) {
      ssize_t wrote = pwrite(to, buffer + done, static_cast<size_t>(got - done), position + done);
      if (wrote < 0 && errno == EINTR) continue;
      if (wrote < 0) return status_from_last_errno();
      done += wrote;
    }
    position += got;
  }
  return B_OK;
}

// Copies one data range, in the kernel while it serves.
status_t CopyRange(int from, int to, off_t start, off_t end, uint8* buffer, size_t bufferSize,
                   bool* inKernel, bool* readFailed) {
  off_t position = start;
  while (*inKernel && position < end) {
    off_t in = position;
    off_t out = position;
    size_t want = static_cast<size_t>(end - position) < kKernelCopyStep
                      ? static_cast<size_t>(end - position)
                      : kKernelCopyStep;
    ssize_t moved = copy_file_range(from, &in, to, &out, want, 0);
    if (moved < 0 && errno == EINTR) continue;
    if (moved < 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP ||
                      errno == EBADF || errno == EPERM)) {
      *inKernel = false;  // this pair of files cannot: the buffer does it
      break;
    }
    if (moved < 0) {
      // EIO and the like may come from either side; a full disk is the target's.
      *readFailed = errno == EIO;
      return status_from_last_errno();
    }
    if (moved == 0) return B_OK;  // the source got shorter meanwhile
    position += moved;
  }
  if (position >= end) return B_OK;
  return CopyThroughBuffer(from, to, position, end, buffer, bufferSize, readFailed);
}

}  // namespace

status_t copy_file_data(BFile* source, BFile* target, off_t size, uint8* buffer, size_t bufferSize,
                        bool* inKernel, bool* readFailed) {
  *readFailed = false;
  int from = node_descriptor(source);
  int to = node_descriptor(target);
  if (from < 0 || to < 0 || buffer == nullptr || bufferSize == 0) return B_NO_INIT;
  struct stat st;
  if (fstat(from, &st) != 0) {
    *readFailed = true;
    return status_from_last_errno();
  }
  // Blocks enough for every byte: no hole to look for.
  if (st.st_blocks * 512 >= size)
    return CopyRange(from, to, 0, size, buffer, bufferSize, inKernel, readFailed);
  off_t position = 0;
  while (position < size) {
    off_t dataStart = lseek(from, position, SEEK_DATA);
    if (dataStart < 0 && errno == ENXIO) break;  // only a hole is left
    if (dataStart < 0) dataStart = position;     // no extent map: all data
    if (dataStart >= size) break;
    off_t dataEnd = lseek(from, dataStart, SEEK_HOLE);
    if (dataEnd < 0 || dataEnd > size) dataEnd = size;
    status_t status =
        CopyRange(from, to, dataStart, dataEnd, buffer, bufferSize, inKernel, readFailed);
    if (status != B_OK) return status;
    position = dataEnd;
  }
  // The trailing hole, if any: the target gets the source's length.
  if (ftruncate(to, size) != 0) return status_from_last_errno();
  return B_OK;
}

status_t create_hard_link(const BDirectory* existingParent, const char* existingLeaf,
                          const BDirectory* parent, const char* leaf) {
  if (!LeafIsSound(existingLeaf) || !LeafIsSound(leaf)) return B_BAD_VALUE;
  int existingFd = node_descriptor(existingParent);
  int parentFd = node_descriptor(parent);
  if (existingFd < 0 || parentFd < 0) return B_NO_INIT;
  if (linkat(existingFd, existingLeaf, parentFd, leaf, 0) != 0) return status_from_last_errno();
  return B_OK;
}

status_t create_special_node(const BDirectory* parent, const char* leaf, mode_t mode,
                             dev_t device) {
  if (!LeafIsSound(leaf)) return B_BAD_VALUE;
  int parentFd = node_descriptor(parent);
  if (parentFd < 0) return B_NO_INIT;
  mode_t kind = mode & S_IFMT;
  if (kind != S_IFIFO && kind != S_IFCHR && kind != S_IFBLK && kind != S_IFSOCK) return B_BAD_VALUE;
  if (mknodat(parentFd, leaf, kind | (mode & 07777), device) != 0) return status_from_last_errno();
  return B_OK;
}
