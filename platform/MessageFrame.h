// One message as it crosses a signature socket between two programs: a
// 16-byte header and the flattened message bytes (format in
// docs/ipc-format.md). Reading checks every header field and the length bound
// before it allocates.
#pragma once

#include <functional>
#include <vector>

#include "platform/SupportDefs.h"

enum message_frame_kind : uint32 {
  kFrameMessage = 1,            // a message; the sender waits for no reply
  kFrameMessageWantsReply = 2,  // a message; the sender waits for a reply
  kFrameReply = 3,              // the reply to the message with this serial
  kFrameNoReply = 4,            // that message was dropped without a reply
  kFrameAccepted = 5,           // that message (kind 1) is in the receiver's queue
};

constexpr size_t kMessageFrameHeaderSize = 16;
// Largest payload accepted; a longer frame is refused before any allocation.
constexpr size_t kMaxMessageFramePayload = 16 * 1024 * 1024;

struct MessageFrame {
  uint32 kind = 0;
  uint32 serial = 0;
  std::vector<uint8> payload;
};

// Writes one frame on a connected socket. Never raises SIGPIPE: a closed peer
// gives B_BUSTED_PIPE.
status_t write_message_frame(int fd, uint32 kind, uint32 serial, const void* payload, size_t size);

// Reads one frame. timeout: microseconds for the whole frame, negative for no
// limit. B_BUSTED_PIPE: the peer closed the connection (cleanly between two
// frames or in the middle of one); B_BAD_DATA: not a frame (bad magic, kind or
// length); B_TIMED_OUT.
status_t read_message_frame(int fd, bigtime_t timeout, MessageFrame* frame);

// Asked with a frame's declared payload length once its header is read and
// checked, before any payload byte is read or allocated; false refuses it.
typedef std::function<bool(size_t length)> frame_admit_func;

// As above; a frame that admit refuses gives B_NO_MEMORY, its payload
// unread. An admitted payload is allocated whole at once (its pages are
// only touched as bytes arrive).
status_t read_message_frame(int fd, bigtime_t timeout, MessageFrame* frame,
                            const frame_admit_func& admit);
