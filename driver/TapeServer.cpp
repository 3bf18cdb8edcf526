/*
 * Serves one drive on a socket: ServeConnection reads a request, Answer passes it to the driver
 * hook for its operation, and the reply goes back on the same connection. The descriptor is the
 * client's identity; ownerFd_ names the one that has the drive open, or is -1. Requests run one at
 * a time under lock_, except that an open of a drive in use is refused without waiting for it.
 * When the owner's connection ends, the drive is closed on its behalf.
 */
#include "driver/TapeServer.h"

#include <algorithm>
#include <cstring>

#include "driver/dbg.h"
#include "driver/ioctls.h"
#include "driver/tape_hooks.h"
#include "platform/Drivers.h"

TapeServer::TapeServer(TapeDriver* driver, tape_device* device, SimulatedTapeDrive* simulated)
    : driver_(driver),
      device_(device),
      simulated_(simulated),
      listener_([this](int fd) { ServeConnection(fd); }) {}

// The listener's callback uses this object, so it is stopped before the members go.
TapeServer::~TapeServer() { Stop(); }

status_t TapeServer::Start(const std::string& socketPath) { return listener_.Start(socketPath); }

void TapeServer::Stop() { listener_.Stop(); }

void TapeServer::ServeConnection(int fd) {
  for (;;) {
    tape_request request;
    status_t status = read_tape_request(fd, -1, &request);
    // After a malformed request it is no longer known where the next one begins, so the connection
    // ends after one refusal.
    if (status == B_BAD_DATA) {
      dbg_printf("malformed request on %s", device_->name);
      tape_reply refusal;
      refusal.status = B_BAD_DATA;
      if (write_tape_reply(fd, refusal) != B_OK) dbg_printf("refusal not delivered");
      break;
    }
    if (status != B_OK) break;
    tape_reply reply = Answer(fd, request);
    if (write_tape_reply(fd, reply) != B_OK) break;
  }
  // Runs however the loop ended. Descriptor numbers are reused, and a stale ownerFd_ would make a
  // later client with the same number the owner.
  ReleaseIfOwner(fd);
}

void TapeServer::ReleaseIfOwner(int fd) {
  std::lock_guard<std::mutex> hold(lock_);
  // Also true when the client closed the drive itself or OpenFor has already taken it over, so the
  // drive is not closed twice.
  if (ownerFd_ != fd) return;
  ownerFd_ = -1;
  status_t status = tape_close_hook(device_);
  if (status != B_OK) dbg_printf("close for a departed client: %x", (unsigned)status);
}

// A client that has not opened the drive gets null, and the read, write and control hooks are
// still called with it.
tape_device* TapeServer::CookieFor(int fd) const { return ownerFd_ == fd ? device_ : nullptr; }

bool TapeServer::OwnedByAnotherLiveClient(int fd) const {
  // Copied once so that all the tests below concern the same descriptor. An owner whose peer hung
  // up does not count, which lets the open go on to OpenFor.
  int owner = ownerFd_;
  return device_->openCount > 0 && owner >= 0 && owner != fd && !socket_peer_hung_up(owner);
}

tape_reply TapeServer::Answer(int fd, const tape_request& request) {
  // An open of a drive that another client holds is answered at once, even
  // while that client's command (a long erase) runs.
  if (request.op == kTapeOpOpen && OwnedByAnotherLiveClient(fd)) {
    dbg_printf("%s is EBUSY", device_->name);
    tape_reply busy;
    busy.op = kTapeOpOpen;
    busy.status = B_BUSY;
    return busy;
  }
  // Held until the hook returns, so a long command delays every other request but the busy answer
  // above.
  std::lock_guard<std::mutex> hold(lock_);
  switch (request.op) {
    case kTapeOpOpen:
      return OpenFor(fd, request);
    case kTapeOpClose:
      return CloseFor(fd);
    case kTapeOpRead:
      return ReadFor(fd, request);
    case kTapeOpWrite:
      return WriteFor(fd, request);
    case kTapeOpControl:
      return ControlFor(fd, request);
    case kTapeOpLoad:
      return Load(request);
    default: {
      tape_reply reply;
      reply.status = B_BAD_DATA;
      return reply;
    }
  }
}

tape_reply TapeServer::OpenFor(int fd, const tape_request& request) {
  tape_reply reply;
  reply.op = request.op;
  // A client that died without closing frees the drive for the next one.
  if (ownerFd_ >= 0 && ownerFd_ != fd && socket_peer_hung_up(ownerFd_)) {
    // Cleared now so that the departed connection's own ReleaseIfOwner, once it gets the lock,
    // finds nothing to close.
    ownerFd_ = -1;
    if (tape_close_hook(device_) != B_OK) dbg_printf("close for a departed client failed");
  }
  tape_device* cookie = nullptr;
  reply.status = tape_open_hook(driver_, device_->name, request.argument, &cookie);
  // A failed open leaves the ownership as it stands. The cookie is not kept, as CookieFor derives
  // it from ownerFd_.
  if (reply.status == B_OK) ownerFd_ = fd;
  return reply;
}

tape_reply TapeServer::CloseFor(int fd) {
  tape_reply reply;
  reply.op = kTapeOpClose;
  if (ownerFd_ != fd) {
    reply.status = B_BAD_VALUE;
    return reply;
  }
  // Given up even if the close hook reports an error; a second close from this client then gets
  // B_BAD_VALUE.
  ownerFd_ = -1;
  reply.status = tape_close_hook(device_);
  return reply;
}

tape_reply TapeServer::ReadFor(int fd, const tape_request& request) {
  tape_reply reply;
  reply.op = kTapeOpRead;
  // Checked before the buffer is allocated, because the client chooses this size.
  if (request.argument > kMaxTapeTransfer) {
    reply.status = B_BAD_VALUE;
    return reply;
  }
  reply.payload.resize(request.argument);
  size_t length = request.argument;
  reply.status = tape_read_hook(CookieFor(fd), 0, reply.payload.data(), &length);
  // The hook has set length to what it read; the limit keeps the resize from growing the payload.
  // Asking for 10240 bytes and getting 512 gives a 512-byte payload and a value of 512.
  length = std::min(length, reply.payload.size());
  reply.payload.resize(length);
  reply.value = (uint32)length;
  return reply;
}

tape_reply TapeServer::WriteFor(int fd, const tape_request& request) {
  tape_reply reply;
  reply.op = kTapeOpWrite;
  size_t length = request.payload.size();
  reply.status = tape_write_hook(CookieFor(fd), 0, request.payload.data(), &length);
  reply.value = (uint32)std::min(length, request.payload.size());
  return reply;
}

tape_reply TapeServer::ControlFor(int fd, const tape_request& request) {
  tape_reply reply;
  reply.op = kTapeOpControl;
  uint32 code = request.argument;
  size_t size = tape_control_argument_size(code);
  // The sizes must match exactly, even for a control that just returns data, because the same
  // number of bytes goes back in the reply.
  if (request.payload.size() != size) {
    reply.status = B_BAD_VALUE;
    return reply;
  }
  // The argument crosses as bytes; aligned storage holds it for the handler.
  alignas(8) uint8 argument[kMaxTapeControlArgument] = {};
  if (size > 0) memcpy(argument, request.payload.data(), size);
  reply.status = tape_control_hook(CookieFor(fd), code, size > 0 ? argument : nullptr, size);
  reply.payload.assign(argument, argument + size);
  return reply;
}

tape_reply TapeServer::Load(const tape_request& request) {
  tape_reply reply;
  reply.op = kTapeOpLoad;
  if (simulated_ == nullptr) {
    reply.status = B_UNSUPPORTED;
    return reply;
  }
  // The name comes as plain bytes without a terminator, so the payload's size sets its length.
  std::string leaf(request.payload.begin(), request.payload.end());
  dbg_printf("loading %s", leaf.c_str());
  reply.status = simulated_->LoadImage(leaf);
  // Neither step runs after a failed load. With both flags set the tape ends up unprotected, as
  // that step comes last.
  if (reply.status == B_OK && (request.argument & kTapeLoadProtect) != 0)
    reply.status = simulated_->SetWriteProtected(true);
  if (reply.status == B_OK && (request.argument & kTapeLoadUnprotect) != 0)
    reply.status = simulated_->SetWriteProtected(false);
  return reply;
}
