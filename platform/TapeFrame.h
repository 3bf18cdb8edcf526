// The request protocol between a tape drive's socket (served by Tandrotape)
// and the program that opened it: one bounded frame per request, one per
// reply, little-endian, versioned. Reading checks the header, the operation
// and the payload bound before it allocates. Layout in docs/tape-protocol.md.
#pragma once

#include <vector>

#include "platform/SupportDefs.h"

constexpr uint16 kTapeProtocolVersion = 1;
constexpr size_t kTapeRequestHeaderSize = 16;
constexpr size_t kTapeReplyHeaderSize = 20;
// Bytes one read or write request moves at most.
constexpr size_t kMaxTapeTransfer = 1024 * 1024;
// Bytes of a control request's argument at most.
constexpr size_t kMaxTapeControlArgument = 64;
// Characters of a tape image name at most.
constexpr size_t kMaxTapeImageName = 255;

enum tape_request_op : uint16 {
  kTapeOpOpen = 1,  // argument: open flags
  kTapeOpClose = 2,
  kTapeOpRead = 3,     // argument: bytes wanted
  kTapeOpWrite = 4,    // payload: the bytes
  kTapeOpControl = 5,  // argument: control code; payload: the argument bytes
  kTapeOpLoad = 6,     // argument: write-protect change; payload: image name
};

// Argument of kTapeOpLoad.
enum : uint32 { kTapeLoadProtect = 1, kTapeLoadUnprotect = 2 };

struct tape_request {
  uint16 op = 0;
  uint32 argument = 0;
  std::vector<uint8> payload;
};

struct tape_reply {
  uint16 op = 0;  // the request's operation; 0 for a frame that was not one
  int32 status = 0;
  uint32 value = 0;            // bytes moved by a read or write
  std::vector<uint8> payload;  // read data, or the control argument as it came back
};

// Writing never raises SIGPIPE: a closed peer gives B_BUSTED_PIPE.
status_t write_tape_request(int fd, const tape_request& request);
status_t write_tape_reply(int fd, const tape_reply& reply);
// B_BUSTED_PIPE: the peer closed the connection; B_BAD_DATA: not a frame of
// this protocol (magic, version, operation or length); B_TIMED_OUT.
// timeout in microseconds, negative for none.
status_t read_tape_request(int fd, bigtime_t timeout, tape_request* request);
status_t read_tape_reply(int fd, bigtime_t timeout, tape_reply* reply);
