/*
 * Moves whole buffers over a stream socket, where one send or recv may handle only part of the
 * bytes, by looping until none are left. A receive measures its time against one absolute
 * deadline, so partial reads and interrupted waits do not lengthen it.
 */
#include "platform/SocketIO.h"

#include <poll.h>
#include <sys/socket.h>
#include <time.h>

#include <cerrno>
#include <cstdint>

bigtime_t monotonic_now() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (bigtime_t)now.tv_sec * 1000000 + now.tv_nsec / 1000;
}

bigtime_t deadline_after(bigtime_t timeout) {
  // Treating timeouts above half the range as unbounded keeps the sum from overflowing.
  return timeout < 0 || timeout > INT64_MAX / 2 ? -1 : monotonic_now() + timeout;
}

status_t send_all(int fd, const void* data, size_t size) {
  const uint8* bytes = static_cast<const uint8*>(data);
  while (size > 0) {
    ssize_t sent = send(fd, bytes, size, MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR) continue;
      return errno == EPIPE || errno == ECONNRESET ? B_BUSTED_PIPE : status_from_last_errno();
    }
    bytes += sent;
    size -= (size_t)sent;
  }
  return B_OK;
}

status_t receive_all(int fd, void* data, size_t size, bigtime_t deadline) {
  uint8* bytes = static_cast<uint8*>(data);
  while (size > 0) {
    int waitMs = -1;
    if (deadline >= 0) {
      bigtime_t left = deadline - monotonic_now();
      // A deadline already past gives B_TIMED_OUT even if bytes are waiting; those read earlier
      // stay in data.
      if (left <= 0) return B_TIMED_OUT;
      // Rounded up, so 1 microsecond left waits 1 ms; rounding down would give 0 and make the loop
      // spin.
      waitMs = (int)((left + 999) / 1000);
    }
    struct pollfd wait = {fd, POLLIN, 0};
    int ready = poll(&wait, 1, waitMs);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return status_from_last_errno();
    }
    if (ready == 0) continue;  // the deadline check above ends the loop
    ssize_t got = recv(fd, bytes, size, 0);
    if (got < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return errno == ECONNRESET ? B_BUSTED_PIPE : status_from_last_errno();
    }
    if (got == 0) return B_BUSTED_PIPE;
    bytes += got;
    size -= (size_t)got;
  }
  return B_OK;
}
