#include "platform/AppListener.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/AppSocketPath.h"
#include "platform/RuntimeDirectory_testutil.h"
#include "platform/SanitizerBuild.h"

namespace {

const char* const kSignature = "application/x-vnd.Tandro-ListenerTest";

// Replies to every message with its bytes reversed; counts what it took.
struct EchoHandler {
  std::mutex lock;
  std::condition_variable changed;
  int messages = 0;

  AppListener::handler_func Function() {
    return [this](std::vector<uint8>&& bytes, std::shared_ptr<RemoteReplyTarget> replyTo) {
      if (!bytes.empty() && bytes[0] == 'X')
        return B_BAD_DATA;                                 // stands for bytes that are no message
      if (!bytes.empty() && bytes[0] == 'N') return B_OK;  // taken, but never answered
      std::vector<uint8> reversed(bytes.rbegin(), bytes.rend());
      if (replyTo->WantsReply()) replyTo->SendFlattenedReply(reversed.data(), reversed.size());
      std::lock_guard<std::mutex> guard(lock);
      messages++;
      changed.notify_all();
      return B_OK;
    };
  }
};

// Sends one frame and reads the answer: the reply's bytes, "(no reply)" or
// "(closed)".
std::string Ask(const std::shared_ptr<AppConnection>& connection, const std::string& text,
                uint32 serial = 7) {
  if (connection->WriteFrame(kFrameMessageWantsReply, serial, text.data(), text.size()) != B_OK)
    return "(closed)";
  MessageFrame frame;
  if (connection->ReadFrame(-1, &frame) != B_OK) return "(closed)";
  if (frame.serial != serial) return "(wrong serial)";
  if (frame.kind == kFrameNoReply) return "(no reply)";
  return std::string(frame.payload.begin(), frame.payload.end());
}

std::string AskOnce(const std::string& text) {
  std::shared_ptr<AppConnection> connection;
  if (AppConnection::Connect(kSignature, &connection) != B_OK) return "(not running)";
  return Ask(connection, text);
}

// A connection that does not check who listens, as a hostile peer would use.
int RawConnect(const std::string& path) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  struct sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
  if (connect(fd, (struct sockaddr*)&address, sizeof(address)) != 0) {
    close(fd);
    return -1;
  }
  // A listener that wrongly keeps the connection open fails the test
  // instead of hanging it.
  struct timeval limit = {10, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
  return fd;
}

// True when the listener closes the connection after bytes were sent.
bool ClosedAfter(int fd, const void* bytes, size_t size) {
  if (send(fd, bytes, size, MSG_NOSIGNAL) < 0) return true;
  char buffer[64];
  ssize_t got;
  while ((got = recv(fd, buffer, sizeof(buffer), 0)) > 0) {
  }
  return got == 0 || errno == ECONNRESET;
}

class AppListenerTest : public testing::Test {
 protected:
  std::string SocketPath() const {
    std::string path;
    EXPECT_EQ(get_app_socket_path(kSignature, &path), B_OK);
    return path;
  }

  ScopedRuntimeDirectory runtime_;
  EchoHandler echo_;
};

TEST_F(AppListenerTest, ChildApplicationAnswersTheParent) {
  ChildProcess child([this] {
    AppListener listener(echo_.Function());
    if (listener.Start(kSignature) != B_OK) return 1;
    ChildProcess::Ready();
    pause();
    return 0;
  });
  ASSERT_TRUE(child.WaitUntilReady());
  EXPECT_EQ(AskOnce("stressed"), "desserts");
  // Several messages on one connection keep their serials apart.
  std::shared_ptr<AppConnection> connection;
  ASSERT_EQ(AppConnection::Connect(kSignature, &connection), B_OK);
  EXPECT_EQ(Ask(connection, "abc", 1), "cba");
  EXPECT_EQ(Ask(connection, "", 2), "");
  EXPECT_EQ(Ask(connection, "N", 3), "(no reply)");
}

TEST_F(AppListenerTest, StaleSocketOfADeadProgramIsReplaced) {
  ChildProcess child([this] {
    AppListener listener(echo_.Function());
    if (listener.Start(kSignature) != B_OK) return 1;
    ChildProcess::Ready();
    pause();
    return 0;
  });
  ASSERT_TRUE(child.WaitUntilReady());
  std::shared_ptr<AppConnection> connection;
  EXPECT_EQ(AppConnection::Connect(kSignature, &connection), B_OK);
  connection.reset();

  // A second listener finds the first running.
  AppListener second(echo_.Function());
  EXPECT_EQ(second.Start(kSignature), B_ALREADY_RUNNING);

  child.Kill(SIGKILL);
  child.Wait();
  struct stat leftOver;
  ASSERT_EQ(lstat(SocketPath().c_str(), &leftOver), 0);
  EXPECT_EQ(AppConnection::Connect(kSignature, &connection), B_BAD_PORT_ID);

  ASSERT_EQ(second.Start(kSignature), B_OK);
  EXPECT_EQ(AskOnce("live"), "evil");
  second.Stop();
  EXPECT_NE(lstat(SocketPath().c_str(), &leftOver), 0);
  EXPECT_EQ(AskOnce("gone"), "(not running)");
}

TEST_F(AppListenerTest, PeerOfAnotherUserIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  AppListener listener(echo_.Function());
  ASSERT_EQ(listener.Start(kSignature), B_OK);
  std::string path = SocketPath();

  auto otherUserTries = [&path] {
    if (setgid(65534) != 0 || setuid(65534) != 0) return 10;
    int fd = RawConnect(path);
    if (fd < 0) return 2;  // could not even reach the socket
    uint8 header[16] = {'T', 'I', 'P', 'C', 2, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    uint8 frame[17];
    memcpy(frame, header, 16);
    frame[16] = 'a';
    return ClosedAfter(fd, frame, sizeof(frame)) ? 3 : 4;
  };

  // The private folder keeps the other user out altogether.
  ChildProcess blocked(otherUserTries);
  EXPECT_EQ(blocked.Wait(), 2);

  // With the folder opened up, the listener itself refuses the peer.
  ASSERT_EQ(chmod(runtime_.Path().c_str(), 0755), 0);
  ASSERT_EQ(chmod(runtime_.SocketFolder().c_str(), 0755), 0);
  ASSERT_EQ(chmod(path.c_str(), 0666), 0);
  ChildProcess refused(otherUserTries);
  EXPECT_EQ(refused.Wait(), 3);
  EXPECT_EQ(echo_.messages, 0);

  // And a client run by another user will not talk to this listener.
  ChildProcess client([] {
    if (setgid(65534) != 0 || setuid(65534) != 0) return 10;
    std::shared_ptr<AppConnection> connection;
    return AppConnection::Connect(kSignature, &connection) == B_PERMISSION_DENIED ? 0 : 1;
  });
  EXPECT_EQ(client.Wait(), 0);
  EXPECT_EQ(AskOnce("still here"), "ereh llits");
}

TEST_F(AppListenerTest, GarbageAndOversizedFramesAreDropped) {
  AppListener listener(echo_.Function());
  ASSERT_EQ(listener.Start(kSignature), B_OK);
  std::string path = SocketPath();

  struct Garbage {
    const char* what;
    std::vector<uint8> bytes;
  };
  const Garbage garbage[] = {
      {"no magic",
       {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '!', '!', '!', '!', '!'}},
      {"unknown kind", {'T', 'I', 'P', 'C', 9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"reply sent to the listener", {'T', 'I', 'P', 'C', 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"one byte over the bound", {'T', 'I', 'P', 'C', 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 1}},
      {"4 GiB promised", {'T', 'I', 'P', 'C', 2, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 0xff, 0xff}},
      {"not a message inside", {'T', 'I', 'P', 'C', 2, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 'X'}},
  };
  for (const Garbage& g : garbage) {
    SCOPED_TRACE(g.what);
    int fd = RawConnect(path);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(ClosedAfter(fd, g.bytes.data(), g.bytes.size()));
    close(fd);
    EXPECT_EQ(AskOnce("ok"), "ko");
  }

  // A peer that hangs up in the middle of a frame harms nothing either.
  int fd = RawConnect(path);
  ASSERT_GE(fd, 0);
  const uint8 half[] = {'T', 'I', 'P', 'C', 2, 0, 0, 0, 0, 0, 0, 0, 100, 0, 0, 0, 'a', 'b'};
  ASSERT_EQ(send(fd, half, sizeof(half), MSG_NOSIGNAL), (ssize_t)sizeof(half));
  close(fd);
  EXPECT_EQ(AskOnce("still"), "llits");
}

// The CPU time the calling process has used, all its threads together.
int64 ProcessCpuMicros() {
  struct timespec used;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &used);
  return int64(used.tv_sec) * 1000000 + used.tv_nsec / 1000;
}

TEST_F(AppListenerTest, NoDescriptorLeftMakesTheListenerWaitNotSpin) {
  std::string path = SocketPath();
  ChildProcess child([this, &path] {
    alarm(60);  // a listener that never answers ends the child
    AppListener listener(echo_.Function());
    if (listener.Start(kSignature) != B_OK) return 1;
    // The peer's socket first; then every descriptor the process may have
    // is taken, so that accepting the peer fails with EMFILE.
    int peer = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    struct rlimit limit;
    getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = 64;
    if (peer < 0 || setrlimit(RLIMIT_NOFILE, &limit) != 0) return 2;
    std::vector<int> taken;
    int fd;
    while ((fd = open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0) taken.push_back(fd);
    if (errno != EMFILE) return 3;
    struct sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    if (connect(peer, (struct sockaddr*)&address, sizeof(address)) != 0) return 4;

    // A second with the peer pending: a spinning listener burns all of it.
    int64 cpuBefore = ProcessCpuMicros();
    poll(nullptr, 0, 1000);
    int64 cpuUsed = ProcessCpuMicros() - cpuBefore;
    if (cpuUsed > 100000) {
      fprintf(stderr, "the listener used %lld us of CPU in one second\n", (long long)cpuUsed);
      return 5;
    }

    // Once descriptors are free again the waiting peer is served.
    for (int descriptor : taken) close(descriptor);
    auto connection = std::make_shared<AppConnection>(peer);
    return Ask(connection, "abc") == "cba" ? 0 : 6;
  });
  EXPECT_EQ(child.Wait(), 0);
}

TEST_F(AppListenerTest, OnlyTheUsersOwnFolderIsUsed) {
  std::string folder = runtime_.SocketFolder();
  std::string path;
  std::string notice;

  // A wider folder of the user's own is narrowed, and serves without a word.
  ASSERT_EQ(mkdir(folder.c_str(), 0777), 0);
  ASSERT_EQ(chmod(folder.c_str(), 0777), 0);
  ASSERT_EQ(get_app_socket_directory(&path, &notice), B_OK);
  EXPECT_EQ(path, folder);
  EXPECT_EQ(notice, "");
  struct stat info;
  ASSERT_EQ(stat(folder.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  ASSERT_EQ(rmdir(folder.c_str()), 0);

  // What stands in the usual folder's place is never used: the private
  // fallback in the cache folder serves instead, and the notice says why.
  std::string elsewhere = runtime_.Path() + "/elsewhere";
  ASSERT_EQ(mkdir(elsewhere.c_str(), 0700), 0);
  struct Unusable {
    const char* what;
    std::function<int()> make;
    const char* why;
    bool needsRoot;
  };
  const Unusable unusable[] = {
      {"a link to a folder of the user's",
       [&] { return symlink(elsewhere.c_str(), folder.c_str()); }, "is a symbolic link", false},
      {"a plain file",
       [&] {
         int fd = open(folder.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
         return fd < 0 ? -1 : close(fd);
       },
       "is not a folder", false},
      {"a folder of another user",
       [&] { return mkdir(folder.c_str(), 0700) != 0 ? -1 : chown(folder.c_str(), 65534, 65534); },
       "belongs to another user", true},
  };
  std::string fallback = runtime_.FallbackSocketFolder();
  for (const Unusable& u : unusable) {
    SCOPED_TRACE(u.what);
    if (u.needsRoot && geteuid() != 0) continue;  // only root can give a folder away
    ASSERT_EQ(u.make(), 0);
    ASSERT_EQ(get_app_socket_directory(&path, &notice), B_OK);
    EXPECT_EQ(path, fallback);
    EXPECT_EQ(notice,
              "The runtime folder " + folder + " " + u.why + "; using " + fallback + " instead.");
    ASSERT_EQ(stat(fallback.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(info.st_uid, geteuid());

    // A listener and its peer both follow the rule, so they meet there.
    AppListener listener(echo_.Function());
    ASSERT_EQ(listener.Start(kSignature), B_OK);
    EXPECT_EQ(access((fallback + "/" + app_socket_name(kSignature)).c_str(), F_OK), 0);
    EXPECT_EQ(AskOnce("fallback"), "kcabllaf");
    listener.Stop();
    std::error_code error;
    EXPECT_EQ(std::filesystem::remove_all(folder, error), 1u) << error.message();
  }
  ASSERT_EQ(access(elsewhere.c_str(), F_OK), 0);
  EXPECT_TRUE(std::filesystem::is_empty(elsewhere));

  // When the fallback cannot serve either, nothing is used, and the notice
  // names both folders.
  ASSERT_EQ(symlink(elsewhere.c_str(), folder.c_str()), 0);
  ASSERT_GT(std::filesystem::remove_all(fallback), 0u);
  ASSERT_EQ(symlink(elsewhere.c_str(), fallback.c_str()), 0);
  EXPECT_EQ(get_app_socket_directory(&path, &notice), B_PERMISSION_DENIED);
  EXPECT_EQ(notice, "The runtime folder " + folder + " is a symbolic link, and the fallback " +
                        fallback + " is a symbolic link: no program of the suite can be reached.");
  AppListener listener(echo_.Function());
  EXPECT_EQ(listener.Start(kSignature), B_PERMISSION_DENIED);
  EXPECT_TRUE(std::filesystem::is_empty(elsewhere));
}

// The resident memory of this process (VmRSS of /proc/self/status), in bytes.
size_t ResidentBytes() {
  FILE* status = fopen("/proc/self/status", "r");
  if (status == nullptr) return 0;
  char line[256];
  size_t kilobytes = 0;
  while (fgets(line, sizeof(line), status) != nullptr) {
    if (sscanf(line, "VmRSS: %zu kB", &kilobytes) == 1) break;
  }
  fclose(status);
  return kilobytes * 1024;
}

// The header of a frame that asks for a reply and declares length bytes.
std::vector<uint8> FrameHeader(uint32 length) {
  std::vector<uint8> header = {'T', 'I', 'P', 'C', 2, 0, 0, 0, 1, 0, 0, 0};
  for (int i = 0; i < 4; i++) header.push_back((uint8)(length >> (8 * i)));
  return header;
}

// Begins a frame on a new connection: its header, then sent bytes of its
// payload. True when all of them went out (the listener reads the frame);
// false when the listener closed the connection first.
bool BeginFrame(int fd, uint32 declared, const std::vector<uint8>& payload, size_t sent) {
  struct timeval limit = {10, 0};
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof(limit));
  std::vector<uint8> header = FrameHeader(declared);
  if (send(fd, header.data(), header.size(), MSG_NOSIGNAL) != (ssize_t)header.size()) return false;
  for (size_t done = 0; done < sent;) {
    ssize_t put = send(fd, payload.data(), std::min(payload.size(), sent - done), MSG_NOSIGNAL);
    if (put <= 0) return false;
    done += (size_t)put;
  }
  return true;
}

// Polls until the condition holds, for at most ten seconds.
bool Eventually(const std::function<bool()>& condition) {
  for (int tries = 0; tries < 1000 && !condition(); tries++) poll(nullptr, 0, 10);
  return condition();
}

TEST_F(AppListenerTest, LargeFramesOfManyPeersHoldABoundedAmountOfMemory) {
  AppListener listener(echo_.Function());
  ASSERT_EQ(listener.Start(kSignature), B_OK);
  const std::string path = SocketPath();
  const std::vector<uint8> payload(1024 * 1024, 'a');
  constexpr size_t kMiB = 1024 * 1024;
  const size_t limit = AppListener::kMaxBufferedBytes;

  struct Flood {
    const char* what;
    uint32 declared;  // per frame
    size_t sent;      // of each frame's payload
    size_t framesRead;
  };
  const Flood floods[] = {
      // Each frame alone passes the bound: refused before any byte is read.
      {"16 MiB frames", 16 * kMiB, 2 * kMiB, 0},
      // Frames that fit are read until the bound is reached; the rest are
      // refused.
      {"1 MiB frames", 1 * kMiB, 1 * kMiB - 1, limit / kMiB},
  };
  for (const Flood& flood : floods) {
    SCOPED_TRACE(flood.what);
    ReleaseFreedMemory();
    size_t before = ResidentBytes();
    std::vector<int> peers;
    size_t framesRead = 0;
    for (size_t i = 0; i < AppListener::kMaxConnections; i++) {
      int fd = RawConnect(path);
      ASSERT_GE(fd, 0);
      peers.push_back(fd);
      if (BeginFrame(fd, flood.declared, payload, flood.sent)) framesRead++;
    }
    EXPECT_EQ(framesRead, flood.framesRead);
    EXPECT_EQ(listener.BufferedBytes(), flood.framesRead * flood.declared);
    EXPECT_LE(listener.BufferedBytes(), limit);
    // The bound, one small frame per connection and a little for the
    // threads: far below the 32 x 2 MiB that the peers sent or the 32 MiB
    // of their frames.
    size_t held = ResidentBytes();
    EXPECT_LT(held, before + 12 * kMiB)
        << "resident " << held / kMiB << " MiB, " << before / kMiB << " MiB before";

    // Small messages still pass, on a connection of their own.
    for (int fd : peers) close(fd);
    EXPECT_EQ(AskOnce("small"), "llams");
    // Once the peers hung up, what they made the listener hold is given back.
    EXPECT_TRUE(Eventually([&] { return listener.BufferedBytes() == 0; }));
    EXPECT_TRUE(Eventually([&] {
      ReleaseFreedMemory();
      return ResidentBytes() < before + 2 * kMiB;
    })) << "resident "
        << ResidentBytes() / kMiB << " MiB, " << before / kMiB << " MiB before";
  }
}

// A message that makes its program stop (as a quit request does) is still
// accepted to its sender: the stop comes between the queueing and the
// acceptance, and the sender, which would take a lost acceptance for a
// program that is not running, hears that its message arrived.
TEST_F(AppListenerTest, AMessageQueuedAsTheListenerStopsIsStillAccepted) {
  int client = -1;
  std::thread stopper;
  AppListener* stopping = nullptr;
  AppListener listener([&](std::vector<uint8>&&, std::shared_ptr<RemoteReplyTarget>) {
    stopper = std::thread([&] { stopping->Stop(); });
    // Until the stop has ended this connection's reading side, which the
    // sender sees as its own writing side ending.
    Eventually([&] { return send(client, "", 0, MSG_NOSIGNAL | MSG_DONTWAIT) < 0; });
    return B_OK;
  });
  stopping = &listener;
  ASSERT_EQ(listener.Start(kSignature), B_OK);
  client = RawConnect(SocketPath());
  ASSERT_GE(client, 0);
  AppConnection connection(client);
  const std::string text = "quit";
  ASSERT_EQ(connection.WriteFrame(kFrameMessage, 3, text.data(), text.size()), B_OK);
  MessageFrame frame;
  EXPECT_EQ(connection.ReadFrame(-1, &frame), B_OK);
  EXPECT_EQ(frame.kind, kFrameAccepted);
  EXPECT_EQ(frame.serial, 3u);
  if (stopper.joinable()) stopper.join();
  EXPECT_FALSE(listener.IsListening());
}

// A small message is answered while large frames hold the whole bound.
TEST_F(AppListenerTest, SmallMessagesPassWhileLargeFramesHoldTheBound) {
  AppListener listener(echo_.Function());
  ASSERT_EQ(listener.Start(kSignature), B_OK);
  const std::vector<uint8> payload(AppListener::kMaxBufferedBytes / 2, 'a');
  std::vector<int> holders;
  for (int i = 0; i < 2; i++) {
    int fd = RawConnect(SocketPath());
    ASSERT_GE(fd, 0);
    holders.push_back(fd);
    ASSERT_TRUE(BeginFrame(fd, (uint32)payload.size(), payload, payload.size() - 1));
  }
  ASSERT_EQ(listener.BufferedBytes(), AppListener::kMaxBufferedBytes);
  // A frame just above the small size is refused, one of the small size read.
  int refused = RawConnect(SocketPath());
  ASSERT_GE(refused, 0);
  std::vector<uint8> header = FrameHeader(AppListener::kSmallFrameBytes + 1);
  EXPECT_TRUE(ClosedAfter(refused, header.data(), header.size()));
  close(refused);
  std::string small(AppListener::kSmallFrameBytes, 'b');
  small[0] = 'c';
  std::string answer = AskOnce(small);
  EXPECT_EQ(answer.size(), small.size());
  EXPECT_EQ(answer.back(), 'c');
  EXPECT_EQ(AskOnce("still"), "llits");

  // The last byte completes a held frame: it is handed over and released.
  ASSERT_EQ(send(holders[0], "a", 1, MSG_NOSIGNAL), 1);
  MessageFrame reply;
  auto connection = std::make_shared<AppConnection>(holders[0]);
  ASSERT_EQ(connection->ReadFrame(10000000, &reply), B_OK);
  EXPECT_EQ(reply.payload.size(), payload.size());
  EXPECT_TRUE(
      Eventually([&] { return listener.BufferedBytes() == AppListener::kMaxBufferedBytes / 2; }));
  close(holders[1]);
  EXPECT_TRUE(Eventually([&] { return listener.BufferedBytes() == 0; }));
}

TEST(AppSocketNameTest, SignaturesNameNoOtherPath) {
  struct NameCase {
    const char* signature;
    const char* name;
  };
  const NameCase cases[] = {
      {"application/x-vnd.Tandro-Vesk", "application%2Fx-vnd.tandro-vesk"},
      {"application/x-vnd.Tandro-VeskDaemon", "application%2Fx-vnd.tandro-veskdaemon"},
      {"..", "%2E."},
      {"../../etc/passwd", "%2E.%2F..%2Fetc%2Fpasswd"},
      {"a b%c\n", "a%20b%25c%0A"},
      {"\xff", "%FF"},
      {"", ""},
  };
  for (const NameCase& c : cases) EXPECT_EQ(app_socket_name(c.signature), c.name) << c.signature;
  EXPECT_EQ(app_socket_name(nullptr), "");
  EXPECT_EQ(app_socket_name(std::string(255, 'a').c_str()), std::string(255, 'a'));
  EXPECT_EQ(app_socket_name(std::string(256, 'a').c_str()), "");

  ScopedRuntimeDirectory runtime;
  std::string path;
  EXPECT_EQ(get_app_socket_path("", &path), B_BAD_VALUE);
  EXPECT_EQ(get_app_socket_path(std::string(200, 'a').c_str(), &path), B_NAME_TOO_LONG);
}

}  // namespace
