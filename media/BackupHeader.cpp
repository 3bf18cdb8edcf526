/*
 * Builds the block that opens a backup set and parses it back. Building fills a host-order struct,
 * swaps it in place and appends the three strings. Reading first lets DecodeBackupHeader settle
 * the byte order, then checks the string lengths, and only then reads the strings. The swapOnRead
 * flag belongs to the caller and can only go from true to false here.
 */
#include "media/BackupHeader.h"

#include <cstring>

#include "media/StreamIO.h"

namespace {

// One routine serves both directions, so it relies on each swap being its own inverse. The
// reserved bytes are left as they are. An int32 added to BackupHeader must be listed here too, or
// it reaches the stream in host order.
void SwapFields(BackupHeader* header) {
  for (StreamUUID& magic : header->magic) ByteSwapUUID(&magic);
  int32* fields[] = {&header->headerLength,      &header->version,
                     &header->backupTime,        &header->compressed,
                     &header->catalogNameLength, &header->selectorNameLength,
                     &header->predicateLength};
  for (int32* field : fields)
    *field = static_cast<int32>(StreamOrder32(static_cast<uint32>(*field)));
}

bool HasThreeMagics(const BackupHeader& header) {
  for (const StreamUUID& magic : header.magic) {
    if (!SameUUID(magic, magicHeader)) return false;
  }
  return true;
}

// The lower bound is 1 because a length counts the NUL: an empty string is stored with length 1.
// ReadHeaderString needs this check first, since it calls back() on a string of that length.
bool LengthIsSane(int32 length) { return length >= 1 && length <= kMaxHeaderStringLength; }

// Reads one string of `length` bytes that must end in its NUL.
status_t ReadHeaderString(BDataIO* stream, int32 length, std::string* text) {
  std::string bytes(static_cast<size_t>(length), '\0');
  status_t status = ReadExactly(stream, bytes.data(), bytes.size());
  if (status != B_OK) return status;
  if (bytes.back() != '\0') return B_BAD_DATA;
  // Assigning from c_str() stops at the first NUL, so a string with an earlier NUL inside is
  // accepted but cut short there.
  text->assign(bytes.c_str());
  return B_OK;
}

}  // namespace

void ByteSwapHeader(BackupHeader* header) { SwapFields(header); }
void UnByteSwapHeader(BackupHeader* header) { SwapFields(header); }

std::vector<uint8> MakeBackupHeaderBlock(int32 backupTime, bool compressed, const char* catalogName,
                                         const char* selectorName, const char* predicate) {
  const char* strings[3] = {catalogName ? catalogName : "", selectorName ? selectorName : "",
                            predicate ? predicate : ""};
  int32 lengths[3];
  for (int i = 0; i < 3; i++) lengths[i] = static_cast<int32>(strlen(strings[i]) + 1);

  BackupHeader header;
  memset(&header, 0, sizeof(header));
  for (StreamUUID& magic : header.magic) magic = magicHeader;
  // For "Home", "all files" and "name == *" this is 108 + 5 + 10 + 10 = 133.
  header.headerLength =
      static_cast<int32>(sizeof(BackupHeader)) + lengths[0] + lengths[1] + lengths[2];
  header.version = kStreamVersion;
  header.backupTime = backupTime;
  header.compressed = compressed ? 1 : 0;
  header.catalogNameLength = lengths[0];
  header.selectorNameLength = lengths[1];
  header.predicateLength = lengths[2];
  // The swap comes after the last field is set. From here on the header's own lengths are in
  // stream order, so the loop below uses the host-order lengths array.
  ByteSwapHeader(&header);

  std::vector<uint8> block(sizeof(BackupHeader));
  memcpy(block.data(), &header, sizeof(header));
  for (int i = 0; i < 3; i++) {
    const uint8* text = reinterpret_cast<const uint8*>(strings[i]);
    block.insert(block.end(), text, text + lengths[i]);
  }
  return block;
}

// When neither form of the magics matches, both *swapOnRead and *header keep the values they had.
status_t DecodeBackupHeader(const void* bytes, bool* swapOnRead, BackupHeader* header) {
  BackupHeader raw;
  memcpy(&raw, bytes, sizeof(raw));
  if (*swapOnRead) {
    BackupHeader converted = raw;
    UnByteSwapHeader(&converted);
    if (HasThreeMagics(converted)) {
      *header = converted;
      return B_OK;
    }
  }
  if (!HasThreeMagics(raw)) return B_BAD_DATA;
  *swapOnRead = false;
  *header = raw;
  return B_OK;
}

status_t ReadBackupHeader(BDataIO* stream, int64 available, bool* swapOnRead,
                          BackupHeaderInfo* info) {
  uint8 bytes[sizeof(BackupHeader)];
  if (available < static_cast<int64>(sizeof(bytes))) return B_ERROR;
  status_t status = ReadExactly(stream, bytes, sizeof(bytes));
  if (status != B_OK) return status;
  BackupHeader header;
  if (DecodeBackupHeader(bytes, swapOnRead, &header) != B_OK) return B_BAD_DATA;

  const int32 lengths[3] = {header.catalogNameLength, header.selectorNameLength,
                            header.predicateLength};
  int64 stringBytes = 0;
  for (int32 length : lengths) {
    if (!LengthIsSane(length)) return B_BAD_DATA;
    stringBytes += length;
  }
  // Checked before memory is taken for the strings. In a 133-byte block 25 bytes follow the
  // header, so lengths of 5, 10 and 1000 add up to 1015 and are refused.
  if (stringBytes > available - static_cast<int64>(sizeof(bytes))) return B_ERROR;

  std::string* targets[3] = {&info->catalogName, &info->selectorName, &info->predicate};
  for (int i = 0; i < 3; i++) {
    status = ReadHeaderString(stream, lengths[i], targets[i]);
    if (status != B_OK) return status;
  }
  // Set last: after a failed string read, info may already hold earlier strings but not this
  // header, so it counts only with B_OK.
  info->header = header;
  return B_OK;
}
