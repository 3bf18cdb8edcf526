/*
 * Wraps the terminal, poll and signal calls for C streams, turning their failures into plain
 * answers or status codes.
 */
#include "platform/Terminal.h"

#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <initializer_list>

#include "platform/Errors.h"

bool is_terminal(FILE* stream) { return stream != nullptr && isatty(fileno(stream)) == 1; }

int terminal_columns(FILE* stream) {
  if (stream == nullptr) return 0;
  struct winsize size;
  if (ioctl(fileno(stream), TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

status_t wait_for_input(FILE* stream, bigtime_t timeout) {
  if (stream == nullptr || timeout < 0) return B_BAD_VALUE;
  struct pollfd wanted = {fileno(stream), POLLIN, 0};
  // poll counts milliseconds and the division rounds down: 20000 becomes 20, while 999 becomes 0
  // and does not wait.
  int ready = poll(&wanted, 1, static_cast<int>(timeout / 1000));
  if (ready > 0) return B_OK;
  if (ready == 0) return B_TIMED_OUT;
  return errno == EINTR ? B_INTERRUPTED : status_from_errno(errno);
}

status_t call_on_interrupt(void (*handler)(int)) {
  if (handler == nullptr) return B_BAD_VALUE;
  // Zeroed flags leave out SA_RESTART, so a blocking read that the signal interrupts fails with
  // EINTR.
  struct sigaction action = {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  for (int signal : {SIGINT, SIGTERM})
    if (sigaction(signal, &action, nullptr) != 0) return status_from_errno(errno);
  return B_OK;
}
