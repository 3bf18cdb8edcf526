// SocketIO: whole-buffer sends and receives on a connected stream socket,
// shared by the framed protocols (programs' messages, tape requests). Free
// functions; any thread may use them on its own descriptor.
#pragma once

#include <cstddef>

#include "platform/SupportDefs.h"

// Microseconds on the monotonic clock.
bigtime_t monotonic_now();

// The monotonic deadline timeout microseconds from now; -1 (none) for a
// negative or unbounded timeout.
bigtime_t deadline_after(bigtime_t timeout);

// Sends all size bytes. Never raises SIGPIPE: a closed peer gives
// B_BUSTED_PIPE.
status_t send_all(int fd, const void* data, size_t size);

// Reads exactly size bytes before the monotonic deadline (negative: none).
// B_BUSTED_PIPE when the peer closes first, B_TIMED_OUT past the deadline.
status_t receive_all(int fd, void* data, size_t size, bigtime_t deadline);
