#include "platform/AppListener.h"

#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>

#include "platform/AppSocketPath.h"

namespace {

constexpr int kBacklog = 16;

// After accept fails for want of a descriptor or of memory, the pending
// connection keeps the socket readable, so polling it again would spin. The
// listener then waits for its stop request alone, first for the shortest
// wait and twice as long after each further failure, up to the longest.
constexpr int kShortestBackoffMillis = 10;
constexpr int kLongestBackoffMillis = 500;

// Whether a failed accept may be tried again at once: a signal came, or the
// connection went away before it was taken. Every other failure (no
// descriptor or memory left) lasts until something is freed.
bool RetryAcceptAtOnce(int error) {
  return error == EINTR || error == EAGAIN || error == EWOULDBLOCK || error == ECONNABORTED ||
         error == EPROTO;
}

int NextBackoff(int millis) {
  return millis == 0 ? kShortestBackoffMillis : std::min(millis * 2, kLongestBackoffMillis);
}

// Holds an exclusive lock on "<socket>%lock" while a listener checks for a
// running one and takes the socket, so two starting programs cannot both win.
class StartLock {
 public:
  explicit StartLock(const std::string& socketPath) {
    // "%lock" cannot end an escaped signature, so no socket has this name.
    std::string lockPath = socketPath + "%lock";
    fd_ = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ >= 0) flock(fd_, LOCK_EX);
  }
  ~StartLock() {
    if (fd_ >= 0) close(fd_);  // releases the lock
  }
  bool Held() const { return fd_ >= 0; }

 private:
  int fd_;
};

void NameThisThread(const char* name) { pthread_setname_np(pthread_self(), name); }

}  // namespace

AppListener::AppListener(handler_func handler)
    : handler_(std::move(handler)),
      socketDevice_(0),
      socketInode_(0),
      listenFd_(-1),
      wakeFd_(-1),
      budget_(kMaxBufferedBytes) {}

AppListener::~AppListener() { Stop(); }

status_t AppListener::Start(const char* signature) {
  if (listenFd_ >= 0) return B_NOT_ALLOWED;
  std::string path;
  status_t status = get_app_socket_path(signature, &path);
  if (status != B_OK) return status;

  StartLock startLock(path);
  if (!startLock.Held()) return status_from_last_errno();

  std::shared_ptr<AppConnection> running;
  status = AppConnection::Connect(signature, &running);
  if (status == B_OK) return B_ALREADY_RUNNING;
  if (status != B_BAD_PORT_ID) return status;

  status = BindSocket(path);
  if (status != B_OK) return status;

  wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wakeFd_ < 0) {
    status = status_from_last_errno();
    Stop();
    return status;
  }
  acceptor_ = std::thread(&AppListener::AcceptLoop, this);
  return B_OK;
}

status_t AppListener::BindSocket(const std::string& path) {
  // Only a socket (left by a program that died) is replaced; any other kind
  // of file in the private folder is left alone.
  struct stat old;
  if (lstat(path.c_str(), &old) == 0) {
    if (!S_ISSOCK(old.st_mode)) return B_FILE_EXISTS;
    if (unlink(path.c_str()) != 0) return status_from_last_errno();
  }

  // Non-blocking, so that an accept after the peer went away returns at
  // once instead of holding the thread that must notice the stop request.
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return status_from_last_errno();
  struct sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  memcpy(address.sun_path, path.c_str(), path.size() + 1);
  struct stat bound;
  if (bind(fd, (struct sockaddr*)&address, sizeof(address)) != 0 ||
      chmod(path.c_str(), 0600) != 0 || listen(fd, kBacklog) != 0 ||
      lstat(path.c_str(), &bound) != 0) {
    status_t status = status_from_last_errno();
    close(fd);
    return status;
  }
  path_ = path;
  socketDevice_ = bound.st_dev;
  socketInode_ = bound.st_ino;
  listenFd_ = fd;
  return B_OK;
}

bool AppListener::StopRequestedWithin(int millis) {
  struct pollfd wait = {wakeFd_, POLLIN, 0};
  int ready;
  do {
    ready = poll(&wait, 1, millis);
  } while (ready < 0 && errno == EINTR);
  return ready != 0;  // the request came, or poll failed: stop either way
}

void AppListener::AcceptLoop() {
  NameThisThread("app listener");
  int backoffMillis = 0;
  while (true) {
    if (backoffMillis > 0 && StopRequestedWithin(backoffMillis)) return;
    struct pollfd waits[2] = {{listenFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    int ready = poll(waits, 2, -1);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0 || (waits[1].revents & POLLIN) != 0) return;
    if ((waits[0].revents & POLLIN) == 0) continue;

    int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      backoffMillis = RetryAcceptAtOnce(errno) ? 0 : NextBackoff(backoffMillis);
      continue;
    }
    backoffMillis = 0;
    if (AppConnection::CheckPeerIsUser(fd) != B_OK) {
      close(fd);
      continue;
    }
    std::lock_guard<std::mutex> guard(lock_);
    ReapFinishedConnections(false);
    if (connections_.size() >= kMaxConnections) {
      close(fd);
      continue;
    }
    connections_.emplace_back();
    Connection* connection = &connections_.back();
    connection->connection = std::make_shared<AppConnection>(fd);
    connection->reader = std::thread(&AppListener::ServeConnection, this, connection);
  }
}

void AppListener::ServeConnection(Connection* connection) {
  NameThisThread("app connection");
  std::shared_ptr<AppConnection> peer = connection->connection;
  MessageFrame frame;
  size_t charged = 0;
  auto admit = [this, &charged](size_t length) { return AdmitFrame(length, &charged); };
  while (peer->ReadFrame(-1, &frame, admit) == B_OK) {
    if (frame.kind != kFrameMessage && frame.kind != kFrameMessageWantsReply)
      break;  // only the answering side sends replies
    bool wantsReply = frame.kind == kFrameMessageWantsReply;
    auto replyTo = std::make_shared<RemoteReplyTarget>(peer, frame.serial, wantsReply);
    status_t handled = handler_(std::move(frame.payload), std::move(replyTo));
    // The handler has made its own copy (the message it queued).
    ReleaseFrame(&frame, &charged);
    if (handled != B_OK) break;
    // A sender that waits for no reply still waits until its message is
    // queued, so that one sender's messages arrive in the order sent.
    if (!wantsReply && peer->WriteFrame(kFrameAccepted, frame.serial, nullptr, 0) != B_OK) break;
  }
  ReleaseFrame(&frame, &charged);
  peer->Shutdown();
  std::lock_guard<std::mutex> guard(lock_);
  connection->done = true;
  connectionEnded_.notify_all();
}

bool AppListener::AdmitFrame(size_t length, size_t* charged) {
  if (length <= kSmallFrameBytes) return true;
  if (!budget_.Take(length)) return false;
  *charged = length;
  return true;
}

void AppListener::ReleaseFrame(MessageFrame* frame, size_t* charged) {
  std::vector<uint8>().swap(frame->payload);
  if (*charged == 0) return;
  budget_.Give(*charged);
  *charged = 0;
  // Large blocks that the allocator kept for reuse go back to the system,
  // so that what peers made the process hold is given back once released.
  // One connection at a time: glibc sets its allocator up at the first
  // call, unguarded against a second thread (met where a sanitizer
  // allocates in its place and the first call is this one).
  static std::mutex trimming;
  std::lock_guard<std::mutex> hold(trimming);
  malloc_trim(0);
}

void AppListener::ReapFinishedConnections(bool all) {
  for (auto it = connections_.begin(); it != connections_.end();) {
    if (all || it->done) {
      if (it->reader.joinable()) it->reader.join();
      it = connections_.erase(it);
    } else {
      ++it;
    }
  }
}

void AppListener::Stop() {
  if (wakeFd_ >= 0) {
    uint64_t one = 1;
    ssize_t written = write(wakeFd_, &one, sizeof(one));
    (void)written;
  }
  if (acceptor_.joinable()) acceptor_.join();

  if (listenFd_ >= 0) {
    // Remove the socket unless another program has taken its name since.
    struct stat current;
    if (lstat(path_.c_str(), &current) == 0 && current.st_dev == socketDevice_ &&
        current.st_ino == socketInode_)
      unlink(path_.c_str());
    close(listenFd_);
    listenFd_ = -1;
  }
  if (wakeFd_ >= 0) {
    close(wakeFd_);
    wakeFd_ = -1;
  }

  std::list<Connection> ending;
  {
    // The reading side first: a reader waiting for its next frame ends at
    // once, and one that has just queued a message still sends its
    // acceptance. Whatever has not ended within the grace is cut off.
    std::unique_lock<std::mutex> guard(lock_);
    for (Connection& connection : connections_) connection.connection->ShutdownReading();
    connectionEnded_.wait_for(guard, std::chrono::milliseconds(kStopGraceMillis), [this] {
      for (const Connection& connection : connections_) {
        if (!connection.done) return false;
      }
      return true;
    });
    for (Connection& connection : connections_) connection.connection->Shutdown();
    ending.splice(ending.end(), connections_);
  }
  for (Connection& connection : ending) {
    if (connection.reader.joinable()) connection.reader.join();
  }
}
