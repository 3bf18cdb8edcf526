/*
 * Turns tape requests and replies into byte frames on a socket and back. A writer checks the
 * payload against its operation's bound, fills a fixed header and sends the header, then the
 * payload. A reader takes the whole header, checks it, then takes exactly as many payload bytes as
 * the header announced. Writers and readers share the same bound functions, so they agree on what
 * is too long. Nothing is kept between calls, so a connection stays in step only while frames are
 * sent and consumed whole.
 */
#include "platform/TapeFrame.h"

#include <cstring>

#include "platform/SocketIO.h"

namespace {

const uint8 kRequestMagic[4] = {'T', 'T', 'R', 'Q'};
const uint8 kReplyMagic[4] = {'T', 'T', 'R', 'P'};

// Stores the low byte first whatever the host's byte order: 0x1234 becomes 34 12.
void PutUint16(uint8* to, uint16 value) {
  to[0] = (uint8)value;
  to[1] = (uint8)(value >> 8);
}

void PutUint32(uint8* to, uint32 value) {
  for (int i = 0; i < 4; i++) to[i] = (uint8)(value >> (8 * i));
}

uint16 GetUint16(const uint8* from) { return (uint16)(from[0] | from[1] << 8); }

// Each byte is widened before its shift; as a plain int, a top byte of 0x80 or more would be
// shifted into the sign bit.
uint32 GetUint32(const uint8* from) {
  return (uint32)from[0] | (uint32)from[1] << 8 | (uint32)from[2] << 16 | (uint32)from[3] << 24;
}

// The largest payload a request of that operation may carry; -1 for an
// unknown operation.
int64 RequestPayloadBound(uint16 op) {
  switch (op) {
    case kTapeOpOpen:
    case kTapeOpClose:
    case kTapeOpRead:
      return 0;
    case kTapeOpWrite:
      return kMaxTapeTransfer;
    case kTapeOpControl:
      return kMaxTapeControlArgument;
    case kTapeOpLoad:
      return kMaxTapeImageName;
    default:
      return -1;
  }
}

// Operation 0 is valid in a reply, with no payload, though RequestPayloadBound refuses it.
int64 ReplyPayloadBound(uint16 op) {
  switch (op) {
    case kTapeOpRead:
      return kMaxTapeTransfer;
    case kTapeOpControl:
      return kMaxTapeControlArgument;
    case 0:
    case kTapeOpOpen:
    case kTapeOpClose:
    case kTapeOpWrite:
    case kTapeOpLoad:
      return 0;
    default:
      return -1;
  }
}

// The caller has to check length against the bound first, because it sizes the allocation.
status_t ReadPayload(int fd, uint32 length, bigtime_t deadline, std::vector<uint8>* payload) {
  payload->resize(length);
  if (length == 0) return B_OK;
  return receive_all(fd, payload->data(), length, deadline);
}

status_t SendFrame(int fd, const uint8* header, size_t headerSize,
                   const std::vector<uint8>& payload) {
  // A failure after the first bytes leaves a partial frame on the stream, so the connection cannot
  // carry another one.
  status_t status = send_all(fd, header, headerSize);
  if (status == B_OK && !payload.empty()) status = send_all(fd, payload.data(), payload.size());
  return status;
}

}  // namespace

status_t write_tape_request(int fd, const tape_request& request) {
  int64 bound = RequestPayloadBound(request.op);
  // The sign is tested first: cast to uint64, -1 would become a huge bound that lets every size
  // through.
  if (bound < 0 || request.payload.size() > (uint64)bound) return B_BAD_VALUE;
  uint8 header[kTapeRequestHeaderSize];
  memcpy(header, kRequestMagic, 4);
  PutUint16(header + 4, kTapeProtocolVersion);
  PutUint16(header + 6, request.op);
  PutUint32(header + 8, request.argument);
  PutUint32(header + 12, (uint32)request.payload.size());
  return SendFrame(fd, header, sizeof(header), request.payload);
}

status_t write_tape_reply(int fd, const tape_reply& reply) {
  int64 bound = ReplyPayloadBound(reply.op);
  if (bound < 0 || reply.payload.size() > (uint64)bound) return B_BAD_VALUE;
  uint8 header[kTapeReplyHeaderSize];
  memcpy(header, kReplyMagic, 4);
  PutUint16(header + 4, kTapeProtocolVersion);
  PutUint16(header + 6, reply.op);
  PutUint32(header + 8, (uint32)reply.status);
  PutUint32(header + 12, reply.value);
  PutUint32(header + 16, (uint32)reply.payload.size());
  return SendFrame(fd, header, sizeof(header), reply.payload);
}

status_t read_tape_request(int fd, bigtime_t timeout, tape_request* request) {
  // One deadline covers header and payload together, so the payload does not get a fresh timeout.
  bigtime_t deadline = deadline_after(timeout);
  uint8 header[kTapeRequestHeaderSize];
  status_t status = receive_all(fd, header, sizeof(header), deadline);
  if (status != B_OK) return status;
  uint16 op = GetUint16(header + 6);
  uint32 length = GetUint32(header + 12);
  int64 bound = RequestPayloadBound(op);
  if (memcmp(header, kRequestMagic, 4) != 0 || GetUint16(header + 4) != kTapeProtocolVersion ||
      bound < 0 || length > (uint64)bound)
    return B_BAD_DATA;
  // A refused header leaves *request as it was; a failure in the payload comes after these fields
  // are set.
  request->op = op;
  request->argument = GetUint32(header + 8);
  return ReadPayload(fd, length, deadline, &request->payload);
}

status_t read_tape_reply(int fd, bigtime_t timeout, tape_reply* reply) {
  bigtime_t deadline = deadline_after(timeout);
  uint8 header[kTapeReplyHeaderSize];
  status_t status = receive_all(fd, header, sizeof(header), deadline);
  if (status != B_OK) return status;
  uint16 op = GetUint16(header + 6);
  uint32 length = GetUint32(header + 16);
  int64 bound = ReplyPayloadBound(op);
  if (memcmp(header, kReplyMagic, 4) != 0 || GetUint16(header + 4) != kTapeProtocolVersion ||
      bound < 0 || length > (uint64)bound)
    return B_BAD_DATA;
  reply->op = op;
  reply->status = (int32)GetUint32(header + 8);
  reply->value = GetUint32(header + 12);
  return ReadPayload(fd, length, deadline, &reply->payload);
}
