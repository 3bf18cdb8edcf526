// Listens on the socket of an application's signature and hands every
// message that another program of the same user sends to a handler. A peer of
// another user is refused at once; a frame that is not a message, or whose
// bytes the handler refuses, closes that connection and nothing else. While
// no descriptor is left to take a connection, it waits a growing while
// between tries (still stopping at once when asked) instead of spinning.
// Frames still being read hold at most kMaxBufferedBytes across all its
// connections (beside one small frame each): a frame that would pass that
// bound closes its connection before any of its payload is read.
// Threads: Start and Stop from the owner's thread; the handler runs on the
// listener's threads, one per connection, several at the same time.
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/AppConnection.h"
#include "platform/FrameBudget.h"
#include "platform/RemoteReplyTarget.h"
#include "platform/SupportDefs.h"

class AppListener {
 public:
  // Receives the flattened bytes of one message and its reply target;
  // returns B_OK when it took the message, anything else to drop it and
  // close the connection. Runs on one of the listener's threads.
  typedef std::function<status_t(std::vector<uint8>&& flattened,
                                 std::shared_ptr<RemoteReplyTarget> replyTo)>
      handler_func;

  // Connections served at the same time; later ones are closed at once.
  static constexpr size_t kMaxConnections = 32;
  // The payload bytes that frames being read may hold together; a frame of
  // at most kSmallFrameBytes is always read (each connection reads one frame
  // at a time), so small messages pass however the bound is held.
  static constexpr size_t kMaxBufferedBytes = 4 * 1024 * 1024;
  static constexpr size_t kSmallFrameBytes = 64 * 1024;

  explicit AppListener(handler_func handler);
  ~AppListener();

  AppListener(const AppListener&) = delete;
  AppListener& operator=(const AppListener&) = delete;

  // Takes the signature's socket. B_ALREADY_RUNNING when a live program
  // listens there already; the socket of a program that died is replaced.
  status_t Start(const char* signature);
  // Stops listening, ends every connection and removes the socket. A
  // message that was queued just before still has its acceptance sent, so
  // that its sender does not take the program for gone (a sender that does
  // not read it within kStopGraceMillis is cut off).
  void Stop();
  static constexpr int kStopGraceMillis = 2000;

  bool IsListening() const { return listenFd_ >= 0; }
  // The bytes reserved for large frames being read now (for tests).
  size_t BufferedBytes() const { return budget_.Taken(); }

 private:
  struct Connection {
    std::shared_ptr<AppConnection> connection;
    std::thread reader;
    bool done = false;
  };

  status_t BindSocket(const std::string& path);
  void AcceptLoop();
  // Waits up to millis for Stop(); true when it was asked for.
  bool StopRequestedWithin(int millis);
  void ServeConnection(Connection* connection);
  // Reserves a large frame's payload in the budget; charged holds it.
  bool AdmitFrame(size_t length, size_t* charged);
  void ReleaseFrame(MessageFrame* frame, size_t* charged);
  void ReapFinishedConnections(bool all);

  handler_func handler_;
  std::string path_;
  dev_t socketDevice_;
  ino_t socketInode_;
  int listenFd_;
  int wakeFd_;
  std::thread acceptor_;
  std::mutex lock_;
  std::list<Connection> connections_;
  std::condition_variable connectionEnded_;
  FrameBudget budget_;
};
