/*
 * Repeats BDataIO reads and writes until the whole count is moved, as one call may move less than
 * asked. The integer helpers sit on these loops and convert the byte order on the way.
 */
#include "media/StreamIO.h"

#include "media/StreamFormat.h"

ssize_t ReadUpTo(BDataIO* stream, void* buffer, size_t length) {
  uint8* bytes = static_cast<uint8*>(buffer);
  size_t done = 0;
  while (done < length) {
    ssize_t count = stream->Read(bytes + done, length - done);
    // Bytes already read in earlier rounds are in the buffer, but their count is lost to the
    // caller.
    if (count < 0) return count;
    if (count == 0) break;
    done += static_cast<size_t>(count);
  }
  return static_cast<ssize_t>(done);
}

status_t ReadExactly(BDataIO* stream, void* buffer, size_t length) {
  ssize_t count = ReadUpTo(stream, buffer, length);
  if (count < 0) return static_cast<status_t>(count);
  return static_cast<size_t>(count) == length ? B_OK : B_ERROR;
}

status_t WriteExactly(BDataIO* stream, const void* buffer, size_t length) {
  const uint8* bytes = static_cast<const uint8*>(buffer);
  size_t done = 0;
  while (done < length) {
    ssize_t count = stream->Write(bytes + done, length - done);
    if (count < 0) return static_cast<status_t>(count);
    // Without this exit a stream that accepts nothing would keep the loop running forever.
    if (count == 0) return B_IO_ERROR;
    done += static_cast<size_t>(count);
  }
  return B_OK;
}

status_t ReadUInt32(BDataIO* stream, uint32* value) {
  uint32 raw;
  status_t status = ReadExactly(stream, &raw, sizeof(raw));
  // On failure the caller's value stays untouched.
  if (status == B_OK) *value = StreamOrder32(raw);
  return status;
}

status_t ReadInt32(BDataIO* stream, int32* value) {
  uint32 raw;
  status_t status = ReadUInt32(stream, &raw);
  if (status == B_OK) *value = static_cast<int32>(raw);
  return status;
}

status_t WriteUInt32(BDataIO* stream, uint32 value) {
  // On any host 0x00020000 goes out as the bytes 00 00 02 00.
  uint32 raw = StreamOrder32(value);
  return WriteExactly(stream, &raw, sizeof(raw));
}

status_t WriteInt32(BDataIO* stream, int32 value) {
  return WriteUInt32(stream, static_cast<uint32>(value));
}
