/*
 * Operates a tape device over a socket, with one request frame and one reply frame for each
 * operation. ExchangeOn makes that round trip; a failed exchange returns its own status, otherwise
 * the reply's status is the result. Open stores the socket in fd_ once the other side has
 * accepted, and Read, Write and Control use it until Close. LoadTape uses a connection of its own
 * and leaves fd_ alone.
 */
#include "platform/TapeDevice.h"

#include <algorithm>
#include <cstring>

#include "platform/DeviceRoot.h"
#include "platform/DeviceSocketListener.h"
#include "platform/Drivers.h"
#include "platform/TapeFrame.h"

namespace {

status_t ExchangeOn(int fd, uint16 op, uint32 argument, const void* payload, size_t size,
                    tape_reply* reply) {
  tape_request request;
  request.op = op;
  request.argument = argument;
  if (size > 0) {
    const uint8* bytes = static_cast<const uint8*>(payload);
    request.payload.assign(bytes, bytes + size);
  }
  status_t status = write_tape_request(fd, request);
  if (status != B_OK) return status;
  status = read_tape_reply(fd, -1, reply);
  if (status != B_OK) return status;
  // A reply to another op means that requests and replies no longer pair up.
  if (reply->op != op) return B_BAD_REPLY;
  return B_OK;
}

bool HasParentReference(const std::string& path) {
  // Finds ".." as a whole component, in the middle or at the end; a name such as "/..a" passes.
  return path.find("/../") != std::string::npos ||
         (path.size() >= 3 && path.compare(path.size() - 3, 3, "/..") == 0);
}

}  // namespace

TapeDevice::~TapeDevice() {
  // Sends no kTapeOpClose; a caller that needs the status of closing must call Close first.
  close_device_socket(fd_);
  fd_ = -1;
}

bool TapeDevice::IsTapeDevicePath(const char* path) {
  if (path == nullptr) return false;
  std::string prefix = device_root() + "/tape/";
  std::string candidate = path;
  // The path must be longer than the prefix, so the bare folder is refused.
  return candidate.size() > prefix.size() && candidate.compare(0, prefix.size(), prefix) == 0 &&
         !HasParentReference(candidate);
}

status_t TapeDevice::Open(const char* path, uint32 flags) {
  if (fd_ >= 0) return B_BUSY;
  if (!IsTapeDevicePath(path)) return B_BAD_VALUE;
  int fd = -1;
  status_t status = connect_device_socket(path, &fd);
  if (status != B_OK) return status;
  tape_reply reply;
  status = ExchangeOn(fd, kTapeOpOpen, flags, nullptr, 0, &reply);
  if (status == B_OK) status = reply.status;
  // Failed exchange or refused open, the socket is closed and fd_ stays -1, so Open can be tried
  // again.
  if (status != B_OK) {
    close_device_socket(fd);
    return status;
  }
  fd_ = fd;
  return B_OK;
}

status_t TapeDevice::Exchange(uint16 op, uint32 argument, const void* payload, size_t size,
                              tape_reply* reply) {
  if (fd_ < 0) return B_FILE_ERROR;
  return ExchangeOn(fd_, op, argument, payload, size, reply);
}

status_t TapeDevice::Close() {
  if (fd_ < 0) return B_FILE_ERROR;
  tape_reply reply;
  status_t status = Exchange(kTapeOpClose, 0, nullptr, 0, &reply);
  close_device_socket(fd_);
  // Cleared even when the exchange failed: a second Close gets B_FILE_ERROR.
  fd_ = -1;
  return status == B_OK ? reply.status : status;
}

status_t TapeDevice::Read(void* buffer, size_t* length) {
  // This refusal leaves *length as it was, while a failed exchange sets it to 0.
  if (*length > kMaxTapeTransfer) return B_BAD_VALUE;
  tape_reply reply;
  status_t status = Exchange(kTapeOpRead, (uint32)*length, nullptr, 0, &reply);
  if (status != B_OK) {
    *length = 0;
    return status;
  }
  // The smallest of the three bounds the copy: a reply of 512 bytes to a request for 256 copies
  // 256.
  size_t got = std::min<size_t>({reply.value, reply.payload.size(), *length});
  if (got > 0) memcpy(buffer, reply.payload.data(), got);
  *length = got;
  // An error status can come with data, so *length counts even then.
  return reply.status;
}

status_t TapeDevice::Write(const void* buffer, size_t* length) {
  if (*length > kMaxTapeTransfer) return B_BAD_VALUE;
  tape_reply reply;
  status_t status = Exchange(kTapeOpWrite, 0, buffer, *length, &reply);
  if (status != B_OK) {
    *length = 0;
    return status;
  }
  *length = std::min<size_t>(reply.value, *length);
  return reply.status;
}

status_t TapeDevice::Control(uint32 code, void* argument, size_t length) {
  size_t size = tape_control_argument_size(code);
  if (size > 0 && (argument == nullptr || length < size)) return B_BAD_VALUE;
  tape_reply reply;
  status_t status = Exchange(kTapeOpControl, code, argument, size, &reply);
  if (status != B_OK) return status;
  // The argument is both input and output. It is overwritten only by a payload of exactly the
  // expected size, whatever reply.status says.
  if (size > 0 && reply.payload.size() == size) memcpy(argument, reply.payload.data(), size);
  return reply.status;
}

status_t TapeDevice::LoadTape(const char* path, const char* imageName, uint32 flags) {
  if (!IsTapeDevicePath(path) || imageName == nullptr) return B_BAD_VALUE;
  size_t nameLength = strlen(imageName);
  if (nameLength == 0 || nameLength > kMaxTapeImageName) return B_BAD_VALUE;
  int fd = -1;
  status_t status = connect_device_socket(path, &fd);
  if (status != B_OK) return status;
  tape_reply reply;
  // The name travels without its NUL; nameLength marks its end.
  status = ExchangeOn(fd, kTapeOpLoad, flags, imageName, nameLength, &reply);
  close_device_socket(fd);
  return status == B_OK ? reply.status : status;
}
