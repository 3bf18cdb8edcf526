// Serves one published drive on its socket: every request of the tape
// protocol (open, close, read, write, control, load) becomes a call of the
// driver's hooks, one at a time per drive. The connection that opened the
// drive owns it: its read, write and control requests reach the drive, and
// when it goes away (closed, or its program died) the drive is closed for
// it. A request that is not a frame of the protocol gets an error reply and
// ends that connection only.
// Threads: each connection is served on a thread of its own; the drive's
// requests are serialised by its lock.
#pragma once

#include <atomic>
#include <mutex>
#include <string>

#include "driver/SimulatedTapeDrive.h"
#include "driver/TapeDriver.h"
#include "platform/DeviceSocketListener.h"
#include "platform/TapeFrame.h"

class TapeServer {
 public:
  // simulated: the drive behind the record when it is simulated (load
  // requests change its tape), else null.
  TapeServer(TapeDriver* driver, tape_device* device, SimulatedTapeDrive* simulated);
  ~TapeServer();
  TapeServer(const TapeServer&) = delete;
  TapeServer& operator=(const TapeServer&) = delete;

  status_t Start(const std::string& socketPath);
  void Stop();

 private:
  void ServeConnection(int fd);
  tape_reply Answer(int fd, const tape_request& request);
  tape_reply OpenFor(int fd, const tape_request& request);
  tape_reply CloseFor(int fd);
  tape_reply ReadFor(int fd, const tape_request& request);
  tape_reply WriteFor(int fd, const tape_request& request);
  tape_reply ControlFor(int fd, const tape_request& request);
  tape_reply Load(const tape_request& request);
  tape_device* CookieFor(int fd) const;
  void ReleaseIfOwner(int fd);
  bool OwnedByAnotherLiveClient(int fd) const;

  TapeDriver* driver_;
  tape_device* device_;
  SimulatedTapeDrive* simulated_;
  DeviceSocketListener listener_;
  std::mutex lock_;  // one request at a time on this drive
  std::atomic<int> ownerFd_{-1};
};
