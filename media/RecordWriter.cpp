/*
 * Writes a record front to back while leaving a zeroed GFileInfo slot, because storedSize is known
 * only after the payload has gone out. The calls run BeginRecord, then the payload if there is
 * one, then WriteAttributes, then FinishRecord, which goes back and fills the slot. Along the way
 * digest_ collects two checksums: the payload as it is stored, and the metadata in stream order.
 * The WriteAttributes overload that takes an extension gathers the metadata part and stores both
 * results in the block's last entry.
 */
#include "media/RecordWriter.h"

#include <cstring>

#include "media/GAttributeInfo.h"
#include "media/StreamFormat.h"
#include "media/StreamIO.h"

namespace {

// Passes writes on and adds them to the payload checksum.
class DigestingSink : public BDataIO {
 public:
  DigestingSink(BDataIO* out, RecordDigest* digest) : out_(out), digest_(digest) {}
  ssize_t Read(void*, size_t) override { return B_NOT_ALLOWED; }
  ssize_t Write(const void* data, size_t size) override {
    ssize_t written = out_->Write(data, size);
    // Counts only what `out_` accepted: if 60 of 100 bytes were written, 60 enter the checksum, so
    // a caller that offers the other 40 again does not have them counted twice.
    if (written > 0) digest_->AddPayload(data, static_cast<size_t>(written));
    return written;
  }

 private:
  BDataIO* out_;
  RecordDigest* digest_;
};

}  // namespace

RecordWriter::RecordWriter(BPositionIO* stream, StreamCompressor* compressor, uint8* chunkBuffer)
    : stream_(stream), compressor_(compressor), chunkBuffer_(chunkBuffer) {}

status_t RecordWriter::BeginRecord(const char* path) {
  size_t length = strlen(path) + 1;
  // The limit includes the NUL, and it is checked before anything reaches the stream.
  if (length > static_cast<size_t>(kMaxPathLength)) return B_NAME_TOO_LONG;
  BeginChecksums(path);
  status_t status = WriteInt32(stream_, static_cast<int32>(length));
  if (status == B_OK) status = WriteExactly(stream_, path, length);
  if (status != B_OK) return status;
  // Remembered for FinishRecord. A negative position is an error code and is returned as the
  // status.
  slot_ = stream_->Position();
  if (slot_ < 0) return static_cast<status_t>(slot_);
  static const uint8 kEmptySlot[sizeof(GFileInfo)] = {};
  return WriteExactly(stream_, kEmptySlot, sizeof(kEmptySlot));
}

void RecordWriter::BeginChecksums(const char* path) {
  digest_.Reset();
  // The NUL is kept in path_, so path_.size() equals the stored nameLength, 3 for "/f".
  // WriteAttributes uses it for both the length and the path bytes.
  path_.assign(path, strlen(path) + 1);
}

status_t RecordWriter::WriteFileData(BDataIO* source, bool compress, int64* storedSize,
                                     bool* sourceFailed) {
  *storedSize = 0;
  *sourceFailed = false;
  if (compress) {
    // The sink sits behind the compressor, so the checksum covers the compressed bytes on the
    // medium and can be checked without inflating them.
    DigestingSink sink(stream_, &digest_);
    return compressor_->Compress(source, &sink, storedSize, sourceFailed);
  }
  for (;;) {
    // A count below the chunk size is taken as the end of the source. A source of exactly two
    // chunks needs a third read, which returns 0.
    ssize_t count = ReadUpTo(source, chunkBuffer_, kStreamChunkSize);
    if (count < 0) {
      *sourceFailed = true;
      return static_cast<status_t>(count);
    }
    if (count == 0) return B_OK;
    status_t status = WriteExactly(stream_, chunkBuffer_, static_cast<size_t>(count));
    // *sourceFailed stays false here, which tells the caller that the output failed and not the
    // source.
    if (status != B_OK) return status;
    digest_.AddPayload(chunkBuffer_, static_cast<size_t>(count));
    *storedSize += count;
    if (static_cast<size_t>(count) < kStreamChunkSize) return B_OK;
  }
}

status_t RecordWriter::WriteLinkText(const char* text) {
  size_t length = strlen(text) + 1;
  if (length > static_cast<size_t>(kMaxLinkLength)) return B_NAME_TOO_LONG;
  status_t status = WriteInt32(stream_, static_cast<int32>(length));
  if (status != B_OK) return status;
  // The checksum takes the length in stream order, as it lies on the medium. For "target" it
  // covers 4 + 7 = 11 bytes.
  uint32 storedLength = StreamOrder32(static_cast<uint32>(length));
  digest_.AddPayload(&storedLength, sizeof(storedLength));
  digest_.AddPayload(text, length);
  return WriteExactly(stream_, text, length);
}

status_t RecordWriter::WriteAttributes(const AttributeSet& attributes) {
  return attributes.WriteBlock(stream_);
}

status_t RecordWriter::WriteEntry(const char* name, uint32 type, const void* data, size_t size) {
  GAttributeInfo entry;
  // The whole entry is written and checksummed, so the bytes behind the name must be zero and not
  // leftovers from the stack.
  memset(&entry, 0, sizeof(entry));
  size_t nameLength = strlen(name);
  if (nameLength == 0) return B_BAD_VALUE;
  // A name may fill all but one byte of the field, which leaves room for its NUL.
  if (nameLength >= kAttributeNameSize) return B_NAME_TOO_LONG;
  memcpy(entry.name, name, nameLength);
  entry.type = type;
  entry.size = static_cast<int64>(size);
  ByteSwapAttributeInfo(&entry);
  digest_.AddMetadata(&entry, sizeof(entry));
  digest_.AddMetadata(data, size);
  status_t status = WriteExactly(stream_, &entry, sizeof(entry));
  if (status != B_OK) return status;
  return WriteExactly(stream_, data, size);
}

// Needs BeginRecord or BeginChecksums and the entire payload to have come first, since both
// checksums are closed here. `info` must equal what FinishRecord gets later: it is checksummed
// now, while the slot still holds zeros, and a different value would make the record fail its
// check.
status_t RecordWriter::WriteAttributes(const AttributeSet& attributes, const GFileInfo& info,
                                       RecordExtension* extension) {
  // The metadata in the order of the stream: nameLength, path, GFileInfo,
  // the attribute count and entries, the extension with zero checksums.
  uint32 nameLength = StreamOrder32(static_cast<uint32>(path_.size()));
  digest_.AddMetadata(&nameLength, sizeof(nameLength));
  digest_.AddMetadata(path_.data(), path_.size());
  // Swapped in a copy, as ByteSwapFileInfo works in place and the caller's `info` stays in host
  // order.
  GFileInfo stored = info;
  ByteSwapFileInfo(&stored);
  digest_.AddMetadata(&stored, sizeof(stored));
  // One more for the extension entry: two attributes give a stored count of 3.
  uint32 count = static_cast<uint32>(attributes.CountAttributes()) + 1;
  status_t status = WriteUInt32(stream_, count);
  if (status != B_OK) return status;
  uint32 storedCount = StreamOrder32(count);
  digest_.AddMetadata(&storedCount, sizeof(storedCount));
  for (int32 i = 0; i < attributes.CountAttributes(); i++) {
    std::string name = StoredAttributeName(attributes.NameAt(i));
    status =
        WriteEntry(name.c_str(), attributes.TypeAt(i), attributes.DataAt(i), attributes.SizeAt(i));
    if (status != B_OK) return status;
  }
  uint8 value[kRecordExtensionSize];
  // Old checksums in the caller's struct would otherwise enter the metadata checksum, which is
  // defined over zeros in these two fields.
  extension->payloadChecksum = 0;
  extension->metadataChecksum = 0;
  EncodeRecordExtension(*extension, value);
  // The entry's header and its value with zero checksums go into the
  // metadata checksum first; then the value gets both checksums.
  GAttributeInfo entry;
  memset(&entry, 0, sizeof(entry));
  strcpy(entry.name, kRecordExtensionName);
  entry.type = kRecordExtensionType;
  entry.size = static_cast<int64>(sizeof(value));
  ByteSwapAttributeInfo(&entry);
  digest_.AddMetadata(&entry, sizeof(entry));
  digest_.AddMetadata(value, sizeof(value));
  extension->payloadChecksum = digest_.Payload();
  extension->metadataChecksum = digest_.Metadata();
  // Encoded again only after both checksums were taken, so the value on the medium differs from
  // the checksummed one in those fields.
  EncodeRecordExtension(*extension, value);
  status = WriteExactly(stream_, &entry, sizeof(entry));
  if (status != B_OK) return status;
  return WriteExactly(stream_, value, sizeof(value));
}

status_t RecordWriter::FinishRecord(const GFileInfo& info) {
  // No slot is open, either because BeginRecord did not get that far or because the record is
  // already finished.
  if (slot_ < 0) return B_NO_INIT;
  GFileInfo stored = info;
  ByteSwapFileInfo(&stored);
  // WriteAt leaves the stream position alone, so the next record can follow directly.
  ssize_t written = stream_->WriteAt(slot_, &stored, sizeof(stored));
  if (written < 0) return static_cast<status_t>(written);
  if (written != static_cast<ssize_t>(sizeof(stored))) return B_IO_ERROR;
  // Cleared only on success; after a failed write the slot is still known.
  slot_ = -1;
  return B_OK;
}
