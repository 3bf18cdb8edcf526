// Limits, open modes, node kinds and attr_info shared by the file classes.
#pragma once

#include <fcntl.h>
#include <sys/types.h>

#include "platform/SupportDefs.h"

enum : size_t {
  B_FILE_NAME_LENGTH = 256,  // a leaf name with its NUL
  B_PATH_NAME_LENGTH = 1024,
  B_ATTR_NAME_LENGTH = 256,  // an attribute name with its NUL
  B_MIME_TYPE_LENGTH = 256,
};

// Open modes of BFile (the values are Linux's open flags).
enum : uint32 {
  B_READ_ONLY = O_RDONLY,
  B_WRITE_ONLY = O_WRONLY,
  B_READ_WRITE = O_RDWR,
  B_ACCESS_MODE_MASK = O_ACCMODE,
  B_FAIL_IF_EXISTS = O_EXCL,
  B_CREATE_FILE = O_CREAT,
  B_ERASE_FILE = O_TRUNC,
  B_OPEN_AT_END = O_APPEND,
};

// Node kinds for BDirectory::Contains.
enum node_flavor : int32 {
  B_FILE_NODE = 0x01,
  B_SYMLINK_NODE = 0x02,
  B_DIRECTORY_NODE = 0x04,
  B_ANY_NODE = 0x07,
};

struct attr_info {
  uint32 type;
  off_t size;
};
