/*
 * Sends and receives frames on a socket: a 16-byte header holding magic, kind, serial and payload
 * length, then the payload. The writer checks its arguments before sending a byte, and the reader
 * checks the header before it touches the caller's frame. PutUint32 and GetUint32 must stay mirror
 * images, since both ends rely on the same byte order.
 */
#include "platform/MessageFrame.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/SocketIO.h"

namespace {

const uint8 kFrameMagic[4] = {'T', 'I', 'P', 'C'};
constexpr size_t kReadChunk = 65536;

// Least significant byte first, whatever the host's order: 0x0102 becomes 02 01 00 00.
void PutUint32(uint8* to, uint32 value) {
  for (int i = 0; i < 4; i++) to[i] = (uint8)(value >> (8 * i));
}

uint32 GetUint32(const uint8* from) {
  return (uint32)from[0] | (uint32)from[1] << 8 | (uint32)from[2] << 16 | (uint32)from[3] << 24;
}

bool KnownKind(uint32 kind) { return kind >= kFrameMessage && kind <= kFrameAccepted; }

}  // namespace

status_t write_message_frame(int fd, uint32 kind, uint32 serial, const void* payload, size_t size) {
  if (!KnownKind(kind) || size > kMaxMessageFramePayload || (size > 0 && payload == nullptr))
    return B_BAD_VALUE;
  uint8 header[kMessageFrameHeaderSize];
  memcpy(header, kFrameMagic, 4);
  PutUint32(header + 4, kind);
  PutUint32(header + 8, serial);
  PutUint32(header + 12, (uint32)size);
  status_t status = send_all(fd, header, sizeof(header));
  if (status == B_OK && size > 0) status = send_all(fd, payload, size);
  return status;
}

status_t read_message_frame(int fd, bigtime_t timeout, MessageFrame* frame) {
  return read_message_frame(fd, timeout, frame, frame_admit_func());
}

status_t read_message_frame(int fd, bigtime_t timeout, MessageFrame* frame,
                            const frame_admit_func& admit) {
  // Very large timeouts count as unlimited too, so that adding one to the clock cannot overflow.
  // The single deadline then covers the header and every chunk together.
  bool unlimited = timeout < 0 || timeout > INT64_MAX / 2;
  bigtime_t deadline = unlimited ? -1 : monotonic_now() + timeout;
  uint8 header[kMessageFrameHeaderSize];
  status_t status = receive_all(fd, header, sizeof(header), deadline);
  if (status != B_OK) return status;

  uint32 kind = GetUint32(header + 4);
  uint32 length = GetUint32(header + 12);
  if (memcmp(header, kFrameMagic, 4) != 0 || !KnownKind(kind) || length > kMaxMessageFramePayload ||
      ((kind == kFrameNoReply || kind == kFrameAccepted) && length != 0))
    return B_BAD_DATA;

  frame->kind = kind;
  frame->serial = GetUint32(header + 8);
  frame->payload.clear();
  // Reserving the admitted length keeps the resizes below from reallocating.
  if (admit) {
    if (!admit(length)) return B_NO_MEMORY;
    frame->payload.reserve(length);
  }
  // The bytes in use grow with the bytes that really arrive, so a header
  // that promises much and sends little holds little memory.
  while (frame->payload.size() < length) {
    size_t have = frame->payload.size();
    size_t chunk = std::min<size_t>(length - have, kReadChunk);
    // A 150000-byte payload is read as 65536, 65536 and 18928 bytes. On failure the frame keeps
    // its new kind and serial with an incomplete payload, so callers must check the status.
    frame->payload.resize(have + chunk);
    status = receive_all(fd, frame->payload.data() + have, chunk, deadline);
    if (status != B_OK) return status;
  }
  return B_OK;
}
