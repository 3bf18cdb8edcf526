/*
 * Reads one record piece by piece in stored order: its start, its payload or link text, then its
 * attributes, the last of which may be an extension carrying checksums. ReadRecordStart has to
 * come first, as it resets the digest and takes the stream's size, against which later lengths are
 * checked. The digest is fed the bytes as they are stored, before any swap or expansion, and has
 * to hold the whole payload by the time the extension is compared with it. SkipRecord shows the
 * full order of calls.
 */
#include "media/RecordReader.h"

#include <cstring>

#include "media/StreamFormat.h"
#include "media/StreamIO.h"

RecordReader::RecordReader(BPositionIO* stream) : stream_(stream) {}

status_t RecordReader::RefreshEnd() {
  off_t size = 0;
  status_t status = stream_->GetSize(&size);
  if (status != B_OK) return status;
  end_ = size;
  return B_OK;
}

// Gives 0 for a failed position or one past end_, so any length above zero is then refused by the
// callers. With end_ at 100 and the position at 90, 10 bytes remain.
int64 RecordReader::Remaining() {
  off_t position = stream_->Position();
  if (position < 0 || position > end_) return 0;
  return end_ - position;
}

// Leaves the digest to the caller, since a path length counts as metadata and a link length as
// payload.
status_t RecordReader::ReadLength(int32* value) {
  uint32 raw;
  status_t status = ReadExactly(stream_, &raw, sizeof(raw));
  if (status != B_OK) return status;
  *value = static_cast<int32>(swap_ ? StreamOrder32(raw) : raw);
  return B_OK;
}

// The digest takes the bytes as read, so a caller swaps the buffer only after this returns.
status_t RecordReader::ReadData(void* buffer, size_t length) {
  if (static_cast<uint64>(Remaining()) < length) return B_BAD_DATA;
  status_t status = ReadExactly(stream_, buffer, length);
  if (status == B_OK) digest_.AddMetadata(buffer, length);
  return status;
}

// Reads the bytes it passes over instead of seeking, because the checksums cover them; `payload`
// picks which of the two sums they go to.
status_t RecordReader::ReadThrough(int64 length, bool payload) {
  if (length < 0 || Remaining() < length) return B_BAD_DATA;
  if (skipBuffer_.empty()) skipBuffer_.resize(kStreamChunkSize);
  while (length > 0) {
    // A length of one chunk plus 5 bytes takes two rounds, the second reading 5.
    size_t piece = length < static_cast<int64>(kStreamChunkSize) ? static_cast<size_t>(length)
                                                                 : kStreamChunkSize;
    status_t status = ReadExactly(stream_, skipBuffer_.data(), piece);
    if (status != B_OK) return status;
    if (payload)
      digest_.AddPayload(skipBuffer_.data(), piece);
    else
      digest_.AddMetadata(skipBuffer_.data(), piece);
    length -= static_cast<int64>(piece);
  }
  return B_OK;
}

status_t RecordReader::Skip(int64 length) { return ReadThrough(length, false); }

// Seeks, so these bytes never reach the digest: a later ReadExtension with checkSums_ set would
// compare a payload sum that lacks them.
status_t RecordReader::SkipPayload(int64 length) {
  // Tested beforehand, since a seek past the end of a file can succeed.
  if (length < 0 || Remaining() < length) return B_BAD_DATA;
  if (length == 0) return B_OK;
  off_t result = stream_->Seek(length, SEEK_CUR);
  return result < 0 ? static_cast<status_t>(result) : B_OK;
}

// Only the last attribute can be the extension; one with the same name and type earlier in the
// list is handled as an ordinary attribute. Adding to index, not subtracting from count, avoids
// wrapping at a count of 0.
bool RecordReader::IsExtensionEntry(const GAttributeInfo& info, uint32 index, uint32 count) {
  return index + 1 == count && IsRecordExtension(info.name, info.type);
}

status_t RecordReader::ReadExtension(const GAttributeInfo& info) {
  // The upper bound keeps the value within skipBuffer_, which is one chunk long.
  if (info.size < 4 || info.size > static_cast<int64>(kStreamChunkSize)) return B_BAD_DATA;
  size_t size = static_cast<size_t>(info.size);
  // A value of the size this version writes is read on the stack: a reader
  // made for one record (the verify's) then sets up no buffer for it.
  uint8 known[kRecordExtensionSize];
  if (size > sizeof(known) && skipBuffer_.empty()) skipBuffer_.resize(kStreamChunkSize);
  uint8* value = size <= sizeof(known) ? known : skipBuffer_.data();
  if (static_cast<uint64>(Remaining()) < size) return B_BAD_DATA;
  status_t status = ReadExactly(stream_, value, size);
  if (status != B_OK) return status;
  RecordExtension extension;
  // Decoded while the checksums are still in `value`; they are overwritten with zeros below.
  status = DecodeRecordExtension(value, size, &extension);
  // An extension of an unsupported form does not fail the record: it goes unchecked and
  // hasExtension_ stays false.
  if (status == B_UNSUPPORTED) return B_OK;
  if (status != B_OK) return status;
  // The checksums count as zeros in the metadata they cover.
  memset(value + kRecordChecksumOffset, 0, kRecordChecksumLength);
  // The metadata sum covers the extension's own value too, so this comes before the comparison.
  digest_.AddMetadata(value, size);
  if (checkSums_ && (digest_.Payload() != extension.payloadChecksum ||
                     digest_.Metadata() != extension.metadataChecksum)) {
    // Tells a checksum mismatch apart from the other causes of B_BAD_DATA.
    checksumFailed_ = true;
    return B_BAD_DATA;
  }
  extension_ = extension;
  hasExtension_ = true;
  return B_OK;
}

// Expects the stream just past the record's magic, at the path length. `path` may be null when the
// caller has no use for it; the text is still read, checked and digested.
status_t RecordReader::ReadRecordStart(std::string* path, GFileInfo* info, bool* storedRaw) {
  status_t status = RefreshEnd();
  if (status != B_OK) return status;
  digest_.Reset();
  hasExtension_ = false;
  checksumFailed_ = false;
  int32 nameLength;
  status = ReadLength(&nameLength);
  if (status != B_OK) return status;
  // Turns a converted length back into its stored order, which is what the digest covers.
  int32 storedLength =
      swap_ ? static_cast<int32>(StreamOrder32(static_cast<uint32>(nameLength))) : nameLength;
  digest_.AddMetadata(&storedLength, sizeof(storedLength));
  if (nameLength < 1 || nameLength > kMaxPathLength) return B_BAD_DATA;
  // Asks for room for both the path and the GFileInfo before memory is set aside for the text.
  if (Remaining() < static_cast<int64>(nameLength) + static_cast<int64>(sizeof(GFileInfo)))
    return B_BAD_DATA;

  std::string scratch;
  std::string* text = path ? path : &scratch;
  text->resize(static_cast<size_t>(nameLength));
  status = ReadExactly(stream_, text->data(), text->size());
  if (status != B_OK) return status;
  digest_.AddMetadata(text->data(), text->size());
  // The path ends in its NUL and holds no other.
  if (text->back() != '\0' || strlen(text->c_str()) != text->size() - 1) return B_BAD_DATA;
  // A stored length of 5 for "abcd" and its NUL leaves 4 characters. A NUL in the middle was
  // refused above, as strlen then stops short of 4.
  text->pop_back();

  status = ReadExactly(stream_, info, sizeof(GFileInfo));
  if (status != B_OK) return status;
  // Added before the swap and before the flag is masked off, both of which change the struct.
  digest_.AddMetadata(info, sizeof(GFileInfo));
  if (swap_) UnByteSwapFileInfo(info);
  *storedRaw = (info->storedSize & kStoredRawFlag) != 0;
  // The raw flag shares this field with the size, so it has to go before the field is used as a
  // length.
  info->storedSize &= kStoredSizeMask;
  if (FileKind(*info) == kKindRegularFile && info->storedSize > Remaining()) return B_BAD_DATA;
  return B_OK;
}

// `text` must have room for kMaxLinkLength bytes, the NUL included. Length and text both count as
// payload, unlike a record's path.
status_t RecordReader::ReadLinkText(char* text) {
  int32 length;
  status_t status = ReadLength(&length);
  if (status != B_OK) return status;
  if (length < 1 || length > kMaxLinkLength) return B_BAD_DATA;
  if (Remaining() < length) return B_BAD_DATA;
  status = ReadExactly(stream_, text, static_cast<size_t>(length));
  if (status != B_OK) return status;
  uint32 storedLength =
      swap_ ? StreamOrder32(static_cast<uint32>(length)) : static_cast<uint32>(length);
  digest_.AddPayload(&storedLength, sizeof(storedLength));
  digest_.AddPayload(text, static_cast<size_t>(length));
  // A length of 1 is a lone NUL and passes as an empty text; the lower bound above keeps length -
  // 1 from going negative.
  if (text[length - 1] != '\0' || strlen(text) != static_cast<size_t>(length - 1))
    return B_BAD_DATA;
  return B_OK;
}

status_t RecordReader::ReadAttributeCount(uint32* count) {
  int32 value;
  status_t status = ReadLength(&value);
  if (status != B_OK) return status;
  *count = static_cast<uint32>(value);
  uint32 stored = swap_ ? StreamOrder32(*count) : *count;
  digest_.AddMetadata(&stored, sizeof(stored));
  // Dividing the room avoids a product that could overflow. With room for three and a half
  // headers, a count of 4 is refused; a stored -1 has become 4294967295 and needs that many
  // headers to pass.
  if (*count > static_cast<uint64>(Remaining()) / sizeof(GAttributeInfo)) return B_BAD_DATA;
  return B_OK;
}

// Swaps only after ReadData has digested the stored form, then bounds the value's size by what
// follows the header.
status_t RecordReader::ReadAttributeInfo(GAttributeInfo* info) {
  status_t status = ReadData(info, sizeof(GAttributeInfo));
  if (status != B_OK) return status;
  if (swap_) UnByteSwapAttributeInfo(info);
  if (!AttributeNameIsValid(*info)) return B_BAD_DATA;
  if (info->size < 0 || info->size > Remaining()) return B_BAD_DATA;
  return B_OK;
}

namespace {

// Passes on at most a set number of bytes; a write that would go past them
// passes on what fits and fails, with overflowed() set.
class BoundedSink : public BDataIO {
 public:
  // `bound` must not be negative, since Write compares it as unsigned; CopyPayload refuses such a
  // size first.
  BoundedSink(BDataIO* out, int64 bound) : out_(out), left_(bound) {}
  ssize_t Read(void*, size_t) override { return B_NOT_ALLOWED; }
  ssize_t Write(const void* data, size_t size) override {
    // With 2 bytes left, a write of 5 passes on 2, leaves 0 and fails as overflowed.
    bool fits = static_cast<uint64>(left_) >= size;
    size_t passed = fits ? size : static_cast<size_t>(left_);
    if (passed > 0) {
      status_t status = WriteExactly(out_, data, passed);
      // Returned without setting overflowed_, so a failing output stays distinct from excess data.
      if (status != B_OK) return status;
      left_ -= static_cast<int64>(passed);
    }
    if (!fits) {
      overflowed_ = true;
      return B_BAD_DATA;
    }
    return static_cast<ssize_t>(size);
  }
  bool overflowed() const { return overflowed_; }
  int64 left() const { return left_; }

 private:
  BDataIO* out_;
  int64 left_;
  bool overflowed_ = false;
};

}  // namespace

// Reads storedSize bytes and requires exactly `size` bytes to come out. Without an expander the
// bytes are copied as they are, so the two sizes must then agree. `chunkBuffer` holds at least
// kStreamChunkSize bytes, and *outputFailed tells a failing `out` from a damaged record.
status_t RecordReader::CopyPayload(int64 storedSize, int64 size, StreamExpander* expander,
                                   int flush, uint8* chunkBuffer, BDataIO* out,
                                   bool* outputFailed) {
  *outputFailed = false;
  if (storedSize < 0 || storedSize > Remaining() || size < 0) return B_BAD_DATA;
  BoundedSink sink(out, size);
  int64 left = storedSize;
  while (left > 0) {
    size_t chunk =
        left < static_cast<int64>(kStreamChunkSize) ? static_cast<size_t>(left) : kStreamChunkSize;
    status_t status = ReadExactly(stream_, chunkBuffer, chunk);
    if (status != B_OK) return status;
    // The sum covers the payload as stored, so it is taken before expansion.
    digest_.AddPayload(chunkBuffer, chunk);
    left -= static_cast<int64>(chunk);
    if (expander) {
      status = expander->Expand(chunkBuffer, chunk, flush, &sink, outputFailed);
    } else {
      status = WriteExactly(&sink, chunkBuffer, chunk);
      *outputFailed = status != B_OK;
    }
    if (sink.overflowed()) {
      // More data than the record's size: damage, not a failing output.
      *outputFailed = false;
      return B_BAD_DATA;
    }
    if (status != B_OK) return status;
  }
  // Too little data is damage as well: a size of 100 with 90 bytes written leaves 10. An empty
  // payload passes only with a size of 0.
  return sink.left() == 0 ? B_OK : B_BAD_DATA;
}

status_t RecordReader::SkipAttributes() {
  uint32 count;
  status_t status = ReadAttributeCount(&count);
  // The status is tested before count, which may be unset when reading it failed.
  for (uint32 i = 0; status == B_OK && i < count; i++) {
    GAttributeInfo info;
    status = ReadAttributeInfo(&info);
    if (status != B_OK) break;
    // Even while skipping, the extension is decoded and, with checkSums_ set, its sums are
    // compared.
    if (IsExtensionEntry(info, i, count))
      status = ReadExtension(info);
    else
      status = Skip(info.size);
  }
  return status;
}

status_t RecordReader::SkipRecord(std::string* path) {
  GFileInfo info;
  bool storedRaw;
  status_t status = ReadRecordStart(path, &info, &storedRaw);
  if (status != B_OK) return status;
  uint32 kind = FileKind(info);
  if (kind == kKindRegularFile) {
    // Read through rather than sought past, so that the payload sum is complete when
    // SkipAttributes reaches the extension.
    status = ReadThrough(info.storedSize, true);
  } else if (kind == kKindSymLink) {
    char text[kMaxLinkLength];
    status = ReadLinkText(text);
  }
  if (status == B_OK && KindHasAttributes(kind)) status = SkipAttributes();
  return status;
}
