/*
 * Pins the numeric values of selected status codes and checks the errno mapping, including zero
 * and an errno that has no row.
 */
#include "platform/Errors.h"

#include <gtest/gtest.h>
#include <cerrno>

// Most enumerators take their value from their place in the list, so inserting one in the middle
// shifts those after it. Comparing as uint32_t lets the negative codes be written in hex:
// INT32_MIN + 0xD reads 0x8000000D.
TEST(ErrorsTest, ValuesMatchThePlatform) {
  struct Case {
    int32_t status;
    uint32_t value;
  } cases[] = {
      {B_NO_MEMORY, 0x80000000u},         {B_IO_ERROR, 0x80000001u},
      {B_PERMISSION_DENIED, 0x80000002u}, {B_NAME_NOT_FOUND, 0x80000007u},
      {B_NO_INIT, 0x8000000Du},           {B_BUSY, 0x8000000Eu},
      {B_NOT_ALLOWED, 0x8000000Fu},       {B_FILE_NOT_FOUND, 0x80006001u},
      {B_ENTRY_NOT_FOUND, 0x80006003u},   {B_DEVICE_FULL, 0x80006007u},
      {B_READ_ONLY_DEVICE, 0x80006008u},  {B_UNSUPPORTED, 0x8000600Eu},
  };
  for (const Case& c : cases) EXPECT_EQ(static_cast<uint32_t>(c.status), c.value);
}

TEST(ErrorsTest, ErrnoTable) {
  struct Case {
    int error;
    int32_t status;
  } cases[] = {
      {0, B_OK},
      {ENOENT, B_ENTRY_NOT_FOUND},
      {EEXIST, B_FILE_EXISTS},
      {EACCES, B_PERMISSION_DENIED},
      {EPERM, B_PERMISSION_DENIED},
      {ENOTSUP, B_UNSUPPORTED},
      {ENOSPC, B_DEVICE_FULL},
      {EROFS, B_READ_ONLY_DEVICE},
      {EPROTO, B_POSIX_ERROR_BASE + EPROTO},
  };
  // The errno is printed on failure to tell which row broke.
  for (const Case& c : cases) EXPECT_EQ(status_from_errno(c.error), c.status) << c.error;
  EXPECT_STREQ(status_string(B_ENTRY_NOT_FOUND), "No such file or directory");
}
