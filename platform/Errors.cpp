/*
 * Translates errno values into platform status codes, and status codes into short English texts,
 * by walking two constant tables from the top. An errno with no row is carried as an offset from
 * B_POSIX_ERROR_BASE, and status_string takes that offset off again to ask strerror for the text.
 * The two tables are independent: a status given by the first need not have a row in the second.
 */
#include "platform/Errors.h"

#include <cerrno>
#include <cstring>

namespace {

struct ErrnoMapping {
  int error;
  int32_t status;
};

// Several errno values may share one status, as EACCES and EPERM both give B_PERMISSION_DENIED, so
// the mapping cannot be turned back. EWOULDBLOCK and EOPNOTSUPP need no rows because on Linux they
// equal EAGAIN and ENOTSUP.
constexpr ErrnoMapping kErrnoTable[] = {
    {ENOMEM, B_NO_MEMORY},         {EIO, B_IO_ERROR},
    {EACCES, B_PERMISSION_DENIED}, {EPERM, B_PERMISSION_DENIED},
    {EINVAL, B_BAD_VALUE},         {ETIMEDOUT, B_TIMED_OUT},
    {EINTR, B_INTERRUPTED},        {EAGAIN, B_WOULD_BLOCK},
    {ECANCELED, B_CANCELED},       {EBUSY, B_BUSY},
    {EBADMSG, B_BAD_DATA},         {ENOENT, B_ENTRY_NOT_FOUND},
    {EEXIST, B_FILE_EXISTS},       {ENAMETOOLONG, B_NAME_TOO_LONG},
    {ENOTDIR, B_NOT_A_DIRECTORY},  {ENOTEMPTY, B_DIRECTORY_NOT_EMPTY},
    {ENOSPC, B_DEVICE_FULL},       {EDQUOT, B_DEVICE_FULL},
    {EROFS, B_READ_ONLY_DEVICE},   {EISDIR, B_IS_A_DIRECTORY},
    {EMFILE, B_NO_MORE_FDS},       {ENFILE, B_NO_MORE_FDS},
    {EXDEV, B_CROSS_DEVICE_LINK},  {ELOOP, B_LINK_LIMIT},
    {EPIPE, B_BUSTED_PIPE},        {ENOTSUP, B_UNSUPPORTED},
    {ENOSYS, B_UNSUPPORTED},       {ENODATA, B_ENTRY_NOT_FOUND},
    {EBADF, B_FILE_ERROR},         {EFAULT, B_BAD_ADDRESS},
    {ENXIO, B_DEV_BAD_DRIVE_NUM},  {ENODEV, B_DEV_BAD_DRIVE_NUM},
    {ENOMEDIUM, B_DEV_NO_MEDIA},   {ENOTTY, B_DEV_INVALID_IOCTL},
    {EFBIG, B_DEVICE_FULL},        {ECONNREFUSED, B_BAD_PORT_ID},
    {ERANGE, B_BAD_VALUE},         {E2BIG, B_BAD_VALUE},
};

struct StatusText {
  int32_t status;
  const char* text;
};

constexpr StatusText kStatusTexts[] = {
    {B_OK, "No error"},
    {B_ERROR, "General error"},
    {B_NO_MEMORY, "Out of memory"},
    {B_IO_ERROR, "I/O error"},
    {B_PERMISSION_DENIED, "Permission denied"},
    {B_BAD_INDEX, "Index not in range"},
    {B_BAD_TYPE, "Bad argument type"},
    {B_BAD_VALUE, "Invalid argument"},
    {B_MISMATCHED_VALUES, "Mismatched values"},
    {B_NAME_NOT_FOUND, "Name not found"},
    {B_NAME_IN_USE, "Name in use"},
    {B_TIMED_OUT, "Operation timed out"},
    {B_INTERRUPTED, "Interrupted"},
    {B_WOULD_BLOCK, "Operation would block"},
    {B_CANCELED, "Operation canceled"},
    {B_NO_INIT, "Initialization failed"},
    {B_BUSY, "Device/File/Resource busy"},
    {B_NOT_ALLOWED, "Operation not allowed"},
    {B_BAD_DATA, "Bad data"},
    {B_FILE_ERROR, "Bad file descriptor"},
    {B_FILE_EXISTS, "File or directory already exists"},
    {B_ENTRY_NOT_FOUND, "No such file or directory"},
    {B_NAME_TOO_LONG, "File or directory name too long"},
    {B_NOT_A_DIRECTORY, "Not a directory"},
    {B_DIRECTORY_NOT_EMPTY, "Directory not empty"},
    {B_DEVICE_FULL, "No space left on device"},
    {B_READ_ONLY_DEVICE, "Read-only file system"},
    {B_IS_A_DIRECTORY, "Is a directory"},
    {B_NO_MORE_FDS, "Too many open files"},
    {B_CROSS_DEVICE_LINK, "Cross-device link"},
    {B_LINK_LIMIT, "Too many symbolic links"},
    {B_BUSTED_PIPE, "Broken pipe"},
    {B_UNSUPPORTED, "Operation not supported"},
    {B_DAMAGED_DATABASE, "The database is damaged"},
    {B_DATABASE_MOVED_ASIDE, "The database is damaged and was moved aside"},
    {B_BAD_REPLY, "Bad reply"},
    {B_ALREADY_RUNNING, "Application already running"},
    {B_LAUNCH_FAILED, "Launch failed"},
    {B_BAD_PORT_ID, "Bad port ID"},
    {B_BAD_THREAD_ID, "Bad thread ID"},
    {B_BAD_SEM_ID, "Bad semaphore ID"},
    {B_DEV_NO_MEDIA, "No media present"},
    {B_DEV_NOT_READY, "Device not ready"},
    {B_DEV_INVALID_IOCTL, "Invalid device control"},
};

}  // namespace

int32_t status_from_errno(int error) {
  // Zero has no row and would otherwise come out as B_POSIX_ERROR_BASE itself, a negative value
  // that callers would take for a failure.
  if (error == 0) return B_OK;
  for (const ErrnoMapping& mapping : kErrnoTable) {
    if (mapping.error == error) return mapping.status;
  }
  // The sum stays negative for real errno values: EPROTO is 71 on Linux, which gives 0x80007000 +
  // 0x47 = 0x80007047.
  return B_POSIX_ERROR_BASE + error;
}

int32_t status_from_last_errno() { return status_from_errno(errno); }

const char* status_string(int32_t status) {
  for (const StatusText& entry : kStatusTexts) {
    if (entry.status == status) return entry.text;
  }
  // Offsets 1 to 0xfff count as a carried errno, so 0x80007047 becomes strerror(71). strerror may
  // reuse its buffer, so use or copy such a text before the next call; the table texts last for
  // the whole run.
  if (status > B_POSIX_ERROR_BASE && status < B_POSIX_ERROR_BASE + 0x1000) {
    return strerror(status - B_POSIX_ERROR_BASE);
  }
  return "Unknown error";
}
