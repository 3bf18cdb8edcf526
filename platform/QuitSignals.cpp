/*
 * Turns SIGTERM and SIGINT into a message for a looper. A handler may interrupt code that holds a
 * lock, so OnQuitSignal just writes to a pipe, and the forwarding thread takes the target's lock
 * and sends. The target can be replaced under that lock at any time, while the pipe, thread and
 * handlers are set up once.
 */
#include "platform/QuitSignals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "platform/AppDefs.h"
#include "platform/Messenger.h"
#include "platform/OS.h"

namespace {

const int kQuitSignals[] = {SIGTERM, SIGINT};

int sPipe[2] = {-1, -1};

struct Target {
  std::mutex lock;
  BMessenger messenger;
};

Target& QuitTarget() {
  static Target* target = new Target;  // used until the process ends
  return *target;
}

void OnQuitSignal(int) {
  // The interrupted code may be about to read errno, which write can change.
  int savedErrno = errno;
  char byte = 'q';
  ssize_t ignored = write(sPipe[1], &byte, 1);
  (void)ignored;
  errno = savedErrno;
}

int32 ForwardQuitSignals(void*) {
  for (;;) {
    char byte;
    ssize_t got = read(sPipe[0], &byte, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return B_ERROR;
    Target& target = QuitTarget();
    std::lock_guard<std::mutex> guard(target.lock);
    target.messenger.SendMessage(B_QUIT_REQUESTED);
  }
}

status_t InstallOnce() {
  if (pipe2(sPipe, O_CLOEXEC) != 0) return status_from_last_errno();
  // A full pipe already holds a quit request: the handler never blocks.
  fcntl(sPipe[1], F_SETFL, fcntl(sPipe[1], F_GETFL) | O_NONBLOCK);
  thread_id forwarder =
      spawn_thread(ForwardQuitSignals, "quit signals", B_NORMAL_PRIORITY, nullptr);
  if (forwarder < 0) return forwarder;
  resume_thread(forwarder);
  // The handlers come last, when the pipe and its reader exist.
  struct sigaction action = {};
  action.sa_handler = OnQuitSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int signal : kQuitSignals) {
    if (sigaction(signal, &action, nullptr) != 0) return status_from_last_errno();
  }
  return B_OK;
}

}  // namespace

status_t quit_on_termination_signals(BLooper* looper) {
  static std::once_flag installed;
  // Keeps the outcome of the single attempt: after a failure, later calls return the same error
  // without trying again.
  static status_t installStatus = B_OK;
  std::call_once(installed, [] { installStatus = InstallOnce(); });
  if (installStatus != B_OK) return installStatus;
  Target& target = QuitTarget();
  std::lock_guard<std::mutex> guard(target.lock);
  target.messenger = BMessenger(looper);
  return B_OK;
}
