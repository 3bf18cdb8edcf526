// The listening side of a device published as a Unix socket (a tape drive
// of Tandrotape): binds the socket at its path below the device root, makes
// the folders on the way, and serves every connection on a thread of its own
// with the function given. A socket left by a program that died is replaced;
// a live one is not. Connections beyond the bound are closed at once.
// Threads: Start and Stop from the owner's thread; serve runs on a thread per
// connection, several at the same time.
#pragma once

#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <thread>

#include "platform/SupportDefs.h"

class DeviceSocketListener {
 public:
  // Serves one connection until it ends; the listener closes fd afterwards.
  typedef std::function<void(int fd)> serve_func;

  static constexpr size_t kMaxConnections = 16;

  explicit DeviceSocketListener(serve_func serve);
  ~DeviceSocketListener();
  DeviceSocketListener(const DeviceSocketListener&) = delete;
  DeviceSocketListener& operator=(const DeviceSocketListener&) = delete;

  // B_ALREADY_RUNNING when a live program listens there already.
  status_t Start(const std::string& path);
  // Stops accepting, ends every connection, waits for their threads and
  // removes the socket.
  void Stop();

 private:
  struct Connection {
    int fd = -1;
    std::thread server;
    bool done = false;
  };

  void AcceptLoop();
  void Serve(Connection* connection);
  void ReapFinished();

  serve_func serve_;
  std::string path_;
  int listenFd_ = -1;
  int wakeFd_ = -1;
  std::thread acceptor_;
  std::mutex lock_;
  std::list<Connection> connections_;
};

// True when the other end of a connected socket has closed it (or died).
bool socket_peer_hung_up(int fd);
// Connects to a device socket. B_ENTRY_NOT_FOUND when nothing is there, or
// nobody listens any more.
status_t connect_device_socket(const std::string& path, int* fd);
void close_device_socket(int fd);
