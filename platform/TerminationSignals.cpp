/*
 * Blocks SIGTERM and SIGINT and takes them synchronously with sigwait, both from the same signal
 * set.
 */
#include "platform/TerminationSignals.h"

#include <pthread.h>
#include <signal.h>

#include <cerrno>

namespace {

sigset_t TerminationSet() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  return set;
}

}  // namespace

status_t block_termination_signals() {
  sigset_t set = TerminationSet();
  // pthread_sigmask returns its error number and does not set errno.
  int error = pthread_sigmask(SIG_BLOCK, &set, nullptr);
  return error == 0 ? B_OK : status_from_errno(error);
}

int wait_for_termination_signal() {
  sigset_t set = TerminationSet();
  int signal = 0;
  while (sigwait(&set, &signal) != 0) {
  }
  return signal;
}
