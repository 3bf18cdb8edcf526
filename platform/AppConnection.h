// One connection between two programs of the same user over a signature
// socket. Shared by the thread that reads it and by the messages that still
// owe a reply on it; writes of whole frames are serialised.
// Threads: any thread may send a frame on it; only its reader thread reads.
#pragma once

#include <memory>
#include <mutex>

#include "platform/MessageFrame.h"
#include "platform/SupportDefs.h"

class AppConnection {
 public:
  // Takes over a connected socket.
  explicit AppConnection(int fd);
  ~AppConnection();

  AppConnection(const AppConnection&) = delete;
  AppConnection& operator=(const AppConnection&) = delete;

  // Connects to the application listening under signature. B_BAD_PORT_ID
  // when none listens (no socket, or a stale one); B_PERMISSION_DENIED when
  // the listener belongs to another user.
  static status_t Connect(const char* signature, std::shared_ptr<AppConnection>* connection);

  // B_OK when the peer of a connected socket runs as this process's user.
  static status_t CheckPeerIsUser(int fd);

  status_t WriteFrame(uint32 kind, uint32 serial, const void* payload, size_t size);
  status_t ReadFrame(bigtime_t timeout, MessageFrame* frame);
  // The same, asking admit before the payload (see read_message_frame).
  status_t ReadFrame(bigtime_t timeout, MessageFrame* frame, const frame_admit_func& admit);

  // Limits how long one write may block (microseconds, negative: no limit).
  void SetWriteTimeout(bigtime_t timeout);

  // Ends both directions; a thread blocked reading returns at once.
  void Shutdown();
  // Ends the reading direction only: a thread blocked reading returns at
  // once, while what is still to be written goes out.
  void ShutdownReading();

 private:
  int fd_;
  std::mutex writeLock_;
};
