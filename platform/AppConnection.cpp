/*
 * Wraps one connected Unix stream socket that carries message frames, and owns its descriptor
 * until destruction. Connect finds the path for a signature, connects, and hands out the object
 * once the peer has passed the user check. Writers share writeLock_, while reads take no lock and
 * so need a single reader thread.
 */
#include "platform/AppConnection.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/AppSocketPath.h"

AppConnection::AppConnection(int fd) : fd_(fd) {}

AppConnection::~AppConnection() {
  if (fd_ >= 0) close(fd_);
}

status_t AppConnection::CheckPeerIsUser(int fd) {
  struct ucred peer;
  socklen_t length = sizeof(peer);
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0) return status_from_last_errno();
  return peer.uid == geteuid() ? B_OK : B_PERMISSION_DENIED;
}

status_t AppConnection::Connect(const char* signature, std::shared_ptr<AppConnection>* connection) {
  std::string path;
  status_t status = get_app_socket_path(signature, &path);
  if (status != B_OK) return status;

  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return status_from_last_errno();
  struct sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  memcpy(address.sun_path, path.c_str(), path.size() + 1);
  int result;
  do {
    result = connect(fd, (struct sockaddr*)&address, sizeof(address));
  } while (result != 0 && errno == EINTR);
  if (result != 0) {
    // Saved first, as close may change errno.
    int error = errno;
    close(fd);
    // AppListener::Start takes this code as leave to bind the socket itself; other errors stop it.
    if (error == ENOENT || error == ECONNREFUSED || error == ENOTSOCK) return B_BAD_PORT_ID;
    return status_from_errno(error);
  }
  status = CheckPeerIsUser(fd);
  if (status != B_OK) {
    close(fd);
    return status;
  }
  *connection = std::make_shared<AppConnection>(fd);
  return B_OK;
}

status_t AppConnection::WriteFrame(uint32 kind, uint32 serial, const void* payload, size_t size) {
  // Held for the whole frame, so that frames from two threads do not mix on the stream.
  std::lock_guard<std::mutex> guard(writeLock_);
  return write_message_frame(fd_, kind, serial, payload, size);
}

status_t AppConnection::ReadFrame(bigtime_t timeout, MessageFrame* frame) {
  return read_message_frame(fd_, timeout, frame);
}

status_t AppConnection::ReadFrame(bigtime_t timeout, MessageFrame* frame,
                                  const frame_admit_func& admit) {
  return read_message_frame(fd_, timeout, frame, admit);
}

// A zero timeval means no limit to the socket, so a timeout of 0 becomes 1 microsecond instead.
// 2500000 gives 2 seconds and 500000 microseconds.
void AppConnection::SetWriteTimeout(bigtime_t timeout) {
  struct timeval limit = {};
  if (timeout > 0 && timeout < INT64_MAX / 2) {
    limit.tv_sec = timeout / 1000000;
    limit.tv_usec = timeout % 1000000;
  } else if (timeout == 0) {
    limit.tv_usec = 1;
  }
  setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof(limit));
}

// The descriptor stays open until the destructor, so its number cannot be reused under a thread
// still reading.
void AppConnection::Shutdown() { shutdown(fd_, SHUT_RDWR); }

void AppConnection::ShutdownReading() { shutdown(fd_, SHUT_RD); }
