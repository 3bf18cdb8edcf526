// RecordExtension: the value of the `tandro:record` attribute that ends each
// record written by this suite: checksums of the record, the node's times
// with nanoseconds as 64-bit seconds and its hard-link identity. Readers
// that do not know it see an ordinary attribute. Layout in
// docs/stream-format.md.
#pragma once

#include <string>

#include "platform/SupportDefs.h"

// The attribute's name and type code ('TRCD').
extern const char* const kRecordExtensionName;
const uint32 kRecordExtensionType = 0x54524344;
// A source attribute whose name starts with this prefix is stored with the
// prefix put in front once more, so that no attribute of the user's reads
// as the extension; a restore takes one prefix away again.
extern const char* const kReservedAttributePrefix;

const uint32 kRecordExtensionVersion = 1;
const size_t kRecordExtensionSize = 80;
// The two checksums lie here in the value; they count as zeros while the
// metadata checksum is computed.
const size_t kRecordChecksumOffset = 8;
const size_t kRecordChecksumLength = 16;

// flags
const uint32 kRecordHasLinkIdentity = 1;

struct RecordTime {
  int64 seconds = 0;
  uint32 nanoseconds = 0;
};

struct RecordExtension {
  uint32 flags = 0;
  uint64 payloadChecksum = 0;
  uint64 metadataChecksum = 0;
  RecordTime modified;
  RecordTime accessed;
  RecordTime changed;
  uint64 device = 0;
  uint64 inode = 0;
  uint32 linkCount = 0;

  bool HasLinkIdentity() const { return (flags & kRecordHasLinkIdentity) != 0; }
};

// The kRecordExtensionSize bytes of the value, little-endian.
void EncodeRecordExtension(const RecordExtension& extension, uint8* value);
// B_OK for a value of this version; B_UNSUPPORTED for one of another
// version (its fields are unknown); B_BAD_DATA for one too short.
status_t DecodeRecordExtension(const uint8* value, size_t size, RecordExtension* extension);

// The name a source attribute is stored under, and the name a stored one
// is restored under.
std::string StoredAttributeName(const char* name);
std::string RestoredAttributeName(const char* name);
// True for an entry named and typed as the extension.
bool IsRecordExtension(const char* name, uint32 type);
