// A small application for the tests of messaging between programs: it
// serves the signature named by TANDRO_TEST_SIGNATURE, appends the what code
// of every message it receives to the file TANDRO_TEST_RECEIVED (one line,
// four characters) and answers every message that wants a reply with
// 'RPLY' carrying the same fields. B_QUIT_REQUESTED ('_QRQ') ends it.
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "platform/AppListener.h"
#include "platform/Message.h"

namespace {

std::mutex gLock;
std::condition_variable gQuit;
bool gQuitting = false;

void NoteReceived(uint32 what) {
  const char* path = getenv("TANDRO_TEST_RECEIVED");
  if (path == nullptr)
    return;
  FILE* file = fopen(path, "a");
  if (file == nullptr)
    return;
  fprintf(file, "%c%c%c%c\n", (char)(what >> 24), (char)(what >> 16),
          (char)(what >> 8), (char)what);
  fclose(file);
}

status_t HandleMessage(std::vector<uint8>&& bytes,
                       std::shared_ptr<RemoteReplyTarget> replyTo) {
  BMessage message;
  status_t status =
      message.Unflatten(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (status != B_OK)
    return status;
  NoteReceived(message.what);
  if (replyTo->WantsReply()) {
    BMessage reply(message);
    reply.what = 'RPLY';
    std::string flattened;
    if (reply.Flatten(&flattened) == B_OK)
      replyTo->SendReply(flattened.data(), flattened.size());
  }
  if (message.what == '_QRQ') {
    std::lock_guard<std::mutex> guard(gLock);
    gQuitting = true;
    gQuit.notify_all();
  }
  return B_OK;
}

}  // namespace

int main() {
  const char* signature = getenv("TANDRO_TEST_SIGNATURE");
  if (signature == nullptr)
    return 2;
  AppListener listener(HandleMessage);
  status_t status = listener.Start(signature);
  if (status != B_OK)
    return status == B_ALREADY_RUNNING ? 3 : 1;
  std::unique_lock<std::mutex> guard(gLock);
  gQuit.wait(guard, [] { return gQuitting; });
  guard.unlock();
  listener.Stop();
  return 0;
}
