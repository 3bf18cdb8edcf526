// Fuzz target: the bytes a peer sends on a signature socket, read frame by
// frame the way a listener serves a connection, each message's payload
// unflattened as it is delivered. Reading ends with a status at the first
// frame that is refused, and at the end of the bytes.
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <thread>

#include "fuzz/FuzzScratch.h"
#include "platform/AppConnection.h"
#include "platform/Message.h"

namespace {

// Sends everything, then ends the sending side; stops early when the reader
// has gone.
void SendAndClose(int fd, const uint8_t* data, size_t size) {
  size_t done = 0;
  while (done < size) {
    ssize_t sent = send(fd, data + done, size - done, MSG_NOSIGNAL);
    if (sent <= 0) break;
    done += size_t(sent);
  }
  shutdown(fd, SHUT_WR);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) abort();
  std::thread sender(SendAndClose, fds[1], data, size);
  {
    AppConnection connection(fds[0]);
    MessageFrame frame;
    status_t status;
    while ((status = connection.ReadFrame(-1, &frame)) == B_OK) {
      if (frame.payload.size() > kMaxMessageFramePayload) abort();
      if (frame.kind == kFrameNoReply || frame.kind == kFrameAccepted) {
        if (!frame.payload.empty()) abort();
        continue;
      }
      BMessage message;
      status_t unflattened = message.Unflatten(reinterpret_cast<const char*>(frame.payload.data()),
                                               frame.payload.size());
      // An empty payload has no buffer at all: a bad argument, not damage.
      bool refusedEmpty = frame.payload.empty() && unflattened == B_BAD_VALUE;
      if (unflattened != B_OK && unflattened != B_BAD_DATA && !refusedEmpty) abort();
    }
    if (status != B_BUSTED_PIPE && status != B_BAD_DATA) abort();
    connection.Shutdown();
  }
  sender.join();
  close(fds[1]);
  return 0;
}
