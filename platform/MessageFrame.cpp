#include "platform/MessageFrame.h"

#include <poll.h>
#include <sys/socket.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace {

const uint8 kFrameMagic[4] = {'T', 'I', 'P', 'C'};
constexpr size_t kReadChunk = 65536;

void PutUint32(uint8* to, uint32 value) {
  for (int i = 0; i < 4; i++)
    to[i] = (uint8)(value >> (8 * i));
}

uint32 GetUint32(const uint8* from) {
  return (uint32)from[0] | (uint32)from[1] << 8 | (uint32)from[2] << 16 |
         (uint32)from[3] << 24;
}

bigtime_t MonotonicNow() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (bigtime_t)now.tv_sec * 1000000 + now.tv_nsec / 1000;
}

status_t SendAll(int fd, const void* data, size_t size) {
  const uint8* bytes = static_cast<const uint8*>(data);
  while (size > 0) {
    ssize_t sent = send(fd, bytes, size, MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR)
        continue;
      return errno == EPIPE || errno == ECONNRESET ? B_BUSTED_PIPE
                                                   : status_from_last_errno();
    }
    bytes += sent;
    size -= (size_t)sent;
  }
  return B_OK;
}

// Reads exactly size bytes before the monotonic deadline (negative: none).
status_t ReceiveAll(int fd, void* data, size_t size, bigtime_t deadline) {
  uint8* bytes = static_cast<uint8*>(data);
  while (size > 0) {
    int waitMs = -1;
    if (deadline >= 0) {
      bigtime_t left = deadline - MonotonicNow();
      if (left <= 0)
        return B_TIMED_OUT;
      waitMs = (int)((left + 999) / 1000);
    }
    struct pollfd wait = {fd, POLLIN, 0};
    int ready = poll(&wait, 1, waitMs);
    if (ready < 0) {
      if (errno == EINTR)
        continue;
      return status_from_last_errno();
    }
    if (ready == 0)
      continue;  // the deadline check above ends the loop
    ssize_t got = recv(fd, bytes, size, 0);
    if (got < 0) {
      if (errno == EINTR || errno == EAGAIN)
        continue;
      return errno == ECONNRESET ? B_BUSTED_PIPE : status_from_last_errno();
    }
    if (got == 0)
      return B_BUSTED_PIPE;
    bytes += got;
    size -= (size_t)got;
  }
  return B_OK;
}

bool KnownKind(uint32 kind) {
  return kind >= kFrameMessage && kind <= kFrameAccepted;
}

}  // namespace

status_t write_message_frame(int fd, uint32 kind, uint32 serial,
                             const void* payload, size_t size) {
  if (!KnownKind(kind) || size > kMaxMessageFramePayload ||
      (size > 0 && payload == nullptr))
    return B_BAD_VALUE;
  uint8 header[kMessageFrameHeaderSize];
  memcpy(header, kFrameMagic, 4);
  PutUint32(header + 4, kind);
  PutUint32(header + 8, serial);
  PutUint32(header + 12, (uint32)size);
  status_t status = SendAll(fd, header, sizeof(header));
  if (status == B_OK && size > 0)
    status = SendAll(fd, payload, size);
  return status;
}

status_t read_message_frame(int fd, bigtime_t timeout, MessageFrame* frame) {
  return read_message_frame(fd, timeout, frame, frame_admit_func());
}

status_t read_message_frame(int fd, bigtime_t timeout, MessageFrame* frame,
                            const frame_admit_func& admit) {
  bool unlimited = timeout < 0 || timeout > INT64_MAX / 2;
  bigtime_t deadline = unlimited ? -1 : MonotonicNow() + timeout;
  uint8 header[kMessageFrameHeaderSize];
  status_t status = ReceiveAll(fd, header, sizeof(header), deadline);
  if (status != B_OK)
    return status;

  uint32 kind = GetUint32(header + 4);
  uint32 length = GetUint32(header + 12);
  if (memcmp(header, kFrameMagic, 4) != 0 || !KnownKind(kind) ||
      length > kMaxMessageFramePayload ||
      ((kind == kFrameNoReply || kind == kFrameAccepted) && length != 0))
    return B_BAD_DATA;

  frame->kind = kind;
  frame->serial = GetUint32(header + 8);
  frame->payload.clear();
  if (admit) {
    if (!admit(length))
      return B_NO_MEMORY;
    frame->payload.reserve(length);
  }
  // The bytes in use grow with the bytes that really arrive, so a header
  // that promises much and sends little holds little memory.
  while (frame->payload.size() < length) {
    size_t have = frame->payload.size();
    size_t chunk = std::min<size_t>(length - have, kReadChunk);
    frame->payload.resize(have + chunk);
    status = ReceiveAll(fd, frame->payload.data() + have, chunk, deadline);
    if (status != B_OK)
      return status;
  }
  return B_OK;
}
