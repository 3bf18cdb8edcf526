// The platform's status codes and the mapping of Linux errno values onto them.
#pragma once

#include <climits>
#include <cstdint>

enum : int32_t {
  B_GENERAL_ERROR_BASE = INT32_MIN,
  B_OS_ERROR_BASE = B_GENERAL_ERROR_BASE + 0x1000,
  B_APP_ERROR_BASE = B_GENERAL_ERROR_BASE + 0x2000,
  B_INTERFACE_ERROR_BASE = B_GENERAL_ERROR_BASE + 0x3000,
  B_MEDIA_ERROR_BASE = B_GENERAL_ERROR_BASE + 0x4000,
  B_STORAGE_ERROR_BASE = B_GENERAL_ERROR_BASE + 0x6000,
  B_POSIX_ERROR_BASE = B_GENERAL_ERROR_BASE + 0x7000,
  B_DEVICE_ERROR_BASE = B_GENERAL_ERROR_BASE + 0xa000,
};

enum : int32_t {
  B_OK = 0,
  B_NO_ERROR = 0,
  B_ERROR = -1,

  B_NO_MEMORY = B_GENERAL_ERROR_BASE + 0,
  B_IO_ERROR,
  B_PERMISSION_DENIED,
  B_BAD_INDEX,
  B_BAD_TYPE,
  B_BAD_VALUE,
  B_MISMATCHED_VALUES,
  B_NAME_NOT_FOUND,
  B_NAME_IN_USE,
  B_TIMED_OUT,
  B_INTERRUPTED,
  B_WOULD_BLOCK,
  B_CANCELED,
  B_NO_INIT,
  B_BUSY,
  B_NOT_ALLOWED,
  B_BAD_DATA,
  B_DONT_DO_THAT,

  B_BAD_SEM_ID = B_OS_ERROR_BASE + 0,
  B_NO_MORE_SEMS,
  B_BAD_THREAD_ID = B_OS_ERROR_BASE + 0x100,
  B_NO_MORE_THREADS,
  B_BAD_THREAD_STATE,
  B_BAD_TEAM_ID = B_OS_ERROR_BASE + 0x200,
  B_NO_MORE_TEAMS,
  B_BAD_PORT_ID = B_OS_ERROR_BASE + 0x300,
  B_NO_MORE_PORTS,
  B_BAD_ADDRESS = B_OS_ERROR_BASE + 0x800,

  B_BAD_REPLY = B_APP_ERROR_BASE + 0,
  B_DUPLICATE_REPLY,
  B_MESSAGE_TO_SELF,
  B_BAD_HANDLER,
  B_ALREADY_RUNNING,
  B_LAUNCH_FAILED,
  B_AMBIGUOUS_APP_LAUNCH,
  B_UNKNOWN_MIME_TYPE,
  B_BAD_SCRIPT_SYNTAX,

  B_FILE_ERROR = B_STORAGE_ERROR_BASE + 0,
  B_FILE_NOT_FOUND,
  B_FILE_EXISTS,
  B_ENTRY_NOT_FOUND,
  B_NAME_TOO_LONG,
  B_NOT_A_DIRECTORY,
  B_DIRECTORY_NOT_EMPTY,
  B_DEVICE_FULL,
  B_READ_ONLY_DEVICE,
  B_IS_A_DIRECTORY,
  B_NO_MORE_FDS,
  B_CROSS_DEVICE_LINK,
  B_LINK_LIMIT,
  B_BUSTED_PIPE,
  B_UNSUPPORTED,
  B_PARTITION_TOO_SMALL,

  // An item-store database whose file is not in the store's format (its
  // locator pages or records are damaged), and one that was moved aside
  // for that reason instead of being written.
  B_DAMAGED_DATABASE = B_STORAGE_ERROR_BASE + 0x100,
  B_DATABASE_MOVED_ASIDE,

  B_DEV_INVALID_IOCTL = B_DEVICE_ERROR_BASE + 0,
  B_DEV_NO_MEMORY,
  B_DEV_BAD_DRIVE_NUM,
  B_DEV_NO_MEDIA,
  B_DEV_UNREADABLE,
  B_DEV_FORMAT_ERROR,
  B_DEV_TIMEOUT,
  B_DEV_RECALIBRATE_ERROR,
  B_DEV_SEEK_ERROR,
  B_DEV_ID_ERROR,
  B_DEV_READ_ERROR,
  B_DEV_WRITE_ERROR,
  B_DEV_NOT_READY,
  B_DEV_MEDIA_CHANGED,
  B_DEV_MEDIA_CHANGE_REQUESTED,
  B_DEV_RESOURCE_CONFLICT,
  B_DEV_CONFIGURATION_ERROR,
  B_DEV_DISABLED_BY_USER,
  B_DEV_DOOR_OPEN,
};

// Maps a Linux errno value to the platform's status code. 0 maps to B_OK;
// an errno without a platform counterpart maps to B_POSIX_ERROR_BASE + errno.
int32_t status_from_errno(int error);

// The status for the current errno (call right after a failing system call).
int32_t status_from_last_errno();

// A short English text for a status code, for logs and console output.
const char* status_string(int32_t status);
