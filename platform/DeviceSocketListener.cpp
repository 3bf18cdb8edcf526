/*
 * Start claims the socket path, opens the listening socket and an eventfd for waking, and then
 * starts one thread in AcceptLoop. That thread puts a Connection in the list for a client it takes
 * on and starts Serve on a thread of its own. Serve marks the connection done, and the next
 * accepted client makes ReapFinished join and close it. Stop ends the acceptor first and the
 * connections after it. lock_ guards the list and the done flags; the two descriptors are set
 * before the acceptor starts and reset after it is joined.
 */
#include "platform/DeviceSocketListener.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

constexpr int kBacklog = 16;

// Makes each folder above the last component and leaves the last one to bind. The search starts at
// index 1 to skip the leading slash: "/dev/tape/x" gives "/dev" and then "/dev/tape".
status_t MakeFolders(const std::string& path) {
  for (size_t slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    std::string folder = path.substr(0, slash);
    if (mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) return status_from_last_errno();
  }
  return B_OK;
}

bool FillAddress(const std::string& path, struct sockaddr_un* address) {
  memset(address, 0, sizeof(*address));
  address->sun_family = AF_UNIX;
  // The terminating zero has to fit as well: with the 108 bytes Linux gives sun_path, 107
  // characters are the longest path taken.
  if (path.size() >= sizeof(address->sun_path)) return false;
  memcpy(address->sun_path, path.c_str(), path.size() + 1);
  return true;
}

}  // namespace

DeviceSocketListener::DeviceSocketListener(serve_func serve) : serve_(std::move(serve)) {}

DeviceSocketListener::~DeviceSocketListener() { Stop(); }

status_t DeviceSocketListener::Start(const std::string& path) {
  struct sockaddr_un address;
  if (!FillAddress(path, &address)) return B_NAME_TOO_LONG;
  int probe = -1;
  // The probe comes before the unlink below, which would otherwise take the path away from a
  // program still listening there.
  if (connect_device_socket(path, &probe) == B_OK) {
    close_device_socket(probe);
    return B_ALREADY_RUNNING;
  }
  status_t status = MakeFolders(path);
  if (status != B_OK) return status;
  struct stat old;
  if (lstat(path.c_str(), &old) == 0) {
    // Only a socket is cleared away; a plain file, folder or link at the path stays and makes
    // Start fail.
    if (!S_ISSOCK(old.st_mode)) return B_FILE_EXISTS;
    if (unlink(path.c_str()) != 0) return status_from_last_errno();
  }
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return status_from_last_errno();
  // Nobody can connect between bind and listen, so the mode is already 0600 when the first
  // connection is possible.
  if (bind(fd, (struct sockaddr*)&address, sizeof(address)) != 0 ||
      chmod(path.c_str(), 0600) != 0 || listen(fd, kBacklog) != 0) {
    status = status_from_last_errno();
    close(fd);
    return status;
  }
  wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wakeFd_ < 0) {
    status = status_from_last_errno();
    close(fd);
    unlink(path.c_str());
    return status;
  }
  // The members are set before the thread starts, because AcceptLoop reads the descriptors without
  // a lock.
  path_ = path;
  listenFd_ = fd;
  acceptor_ = std::thread(&DeviceSocketListener::AcceptLoop, this);
  return B_OK;
}

void DeviceSocketListener::Stop() {
  // Makes a second call do nothing, such as the one from the destructor after an explicit Stop.
  if (listenFd_ < 0) return;
  uint64 one = 1;
  if (write(wakeFd_, &one, sizeof(one)) != (ssize_t)sizeof(one)) {
    // The acceptor also ends when the listening socket is shut down.
    shutdown(listenFd_, SHUT_RDWR);
  }
  // Once the acceptor is joined nobody adds to or reaps from the list, so the loops below see
  // every connection.
  if (acceptor_.joinable()) acceptor_.join();
  {
    std::lock_guard<std::mutex> hold(lock_);
    // Wakes a serve function that is blocked reading from or writing to its socket.
    for (Connection& connection : connections_) shutdown(connection.fd, SHUT_RDWR);
  }
  // Joined without lock_: Serve takes it to set done, so holding it here would block both threads
  // for good.
  for (Connection& connection : connections_) {
    if (connection.server.joinable()) connection.server.join();
    close(connection.fd);
  }
  connections_.clear();
  close(listenFd_);
  close(wakeFd_);
  unlink(path_.c_str());
  listenFd_ = -1;
  wakeFd_ = -1;
}

void DeviceSocketListener::AcceptLoop() {
  while (true) {
    struct pollfd waits[2] = {{listenFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    int ready = poll(waits, 2, -1);
    if (ready < 0 && errno == EINTR) continue;
    // The wake descriptor is looked at first, so a waiting client can't delay Stop. Its counter is
    // not read, so it stays readable.
    if (ready < 0 || (waits[1].revents & POLLIN) != 0) return;
    if ((waits[0].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) return;
    if ((waits[0].revents & POLLIN) == 0) continue;
    int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    // Runs before the lock is taken, as it locks the same non-recursive mutex, and before the
    // count, so finished connections don't use up places.
    ReapFinished();
    std::lock_guard<std::mutex> hold(lock_);
    if (connections_.size() >= kMaxConnections) {
      close(fd);
      continue;
    }
    connections_.emplace_back();
    Connection* connection = &connections_.back();
    connection->fd = fd;
    // Started with lock_ held: Serve can't set done until server is assigned, so the reaper finds
    // a thread it can join. The pointer stays good because a std::list doesn't move its elements.
    connection->server = std::thread(&DeviceSocketListener::Serve, this, connection);
  }
}

void DeviceSocketListener::Serve(Connection* connection) {
  serve_(connection->fd);
  // The peer sees the end at once; the descriptor is closed when reaped.
  shutdown(connection->fd, SHUT_RDWR);
  std::lock_guard<std::mutex> hold(lock_);
  connection->done = true;
}

void DeviceSocketListener::ReapFinished() {
  std::list<Connection> finished;
  {
    std::lock_guard<std::mutex> hold(lock_);
    for (auto it = connections_.begin(); it != connections_.end();) {
      // Taken before the splice, after which the iterator belongs to the other list.
      auto next = std::next(it);
      if (it->done) finished.splice(finished.end(), connections_, it);
      it = next;
    }
  }
  // The joins happen outside the lock, on connections that are no longer in the shared list.
  for (Connection& connection : finished) {
    connection.server.join();
    close(connection.fd);
  }
}

bool socket_peer_hung_up(int fd) {
  struct pollfd wait = {fd, POLLRDHUP, 0};
  // A timeout of 0 makes this a look at the present state without waiting. A failed poll counts as
  // not hung up.
  if (poll(&wait, 1, 0) < 0) return false;
  return (wait.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

status_t connect_device_socket(const std::string& path, int* fd) {
  struct sockaddr_un address;
  if (!FillAddress(path, &address)) return B_NAME_TOO_LONG;
  int socketFd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (socketFd < 0) return status_from_last_errno();
  while (connect(socketFd, (struct sockaddr*)&address, sizeof(address)) != 0) {
    if (errno == EINTR) continue;
    // ECONNREFUSED means the socket file is there but has no listener, as after a program that
    // died. fd is written only on success.
    status_t status =
        errno == ENOENT || errno == ECONNREFUSED ? B_ENTRY_NOT_FOUND : status_from_last_errno();
    close(socketFd);
    return status;
  }
  *fd = socketFd;
  return B_OK;
}

void close_device_socket(int fd) {
  if (fd >= 0) close(fd);
}
