// BackupHeader: the record that opens every backup set, followed in the
// stream by the catalog name, the selector name and the predicate.
#pragma once

#include <string>
#include <vector>

#include "media/StreamFormat.h"
#include "platform/DataIO.h"

struct BackupHeader {
  StreamUUID magic[3];
  int32 headerLength;        // 108 + the three string lengths
  int32 version;             // kStreamVersion
  int32 backupTime;          // start of the run, seconds since 1970
  int32 compressed;          // 1 or 0
  int32 catalogNameLength;   // with the NUL
  int32 selectorNameLength;  // with the NUL
  int32 predicateLength;     // with the NUL
  uint8 reserved[32];
};
static_assert(sizeof(BackupHeader) == 108, "BackupHeader is 108 bytes");
static_assert(offsetof(BackupHeader, headerLength) == 48);
static_assert(offsetof(BackupHeader, predicateLength) == 72);
static_assert(offsetof(BackupHeader, reserved) == 76);

void ByteSwapHeader(BackupHeader* header);
void UnByteSwapHeader(BackupHeader* header);

// A header read from a stream, in host order, with its three strings.
struct BackupHeaderInfo {
  BackupHeader header;
  std::string catalogName;
  std::string selectorName;
  std::string predicate;
};

// The whole header block in stream order: 108 bytes and the three strings,
// each with its NUL. Null strings count as empty ones.
std::vector<uint8> MakeBackupHeaderBlock(int32 backupTime, bool compressed, const char* catalogName,
                                         const char* selectorName, const char* predicate);

// Checks the three magic copies of 108 header bytes as read. When they match
// only without conversion, *swapOnRead is cleared. On success *header holds
// the fields as the reader is to use them; B_BAD_DATA when no header starts here.
status_t DecodeBackupHeader(const void* bytes, bool* swapOnRead, BackupHeader* header);

// Reads a whole header block from the current position. `available` is the
// number of stream bytes left before the end of the medium (bounds the
// string lengths). B_BAD_DATA for a damaged header, B_ERROR when the stream
// ends before the block does, or the read's failing status.
status_t ReadBackupHeader(BDataIO* stream, int64 available, bool* swapOnRead,
                          BackupHeaderInfo* info);
