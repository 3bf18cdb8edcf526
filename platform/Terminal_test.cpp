#include "platform/Terminal.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <thread>

namespace {

// Both ends of a pipe as streams.
class PipeStreams {
 public:
  PipeStreams() {
    int fds[2];
    if (pipe(fds) != 0) return;
    reader_ = fdopen(fds[0], "r");
    writer_ = fdopen(fds[1], "w");
  }
  ~PipeStreams() {
    if (reader_ != nullptr) fclose(reader_);
    CloseWriter();
  }
  void CloseWriter() {
    if (writer_ != nullptr) fclose(writer_);
    writer_ = nullptr;
  }
  FILE* Reader() const { return reader_; }
  FILE* Writer() const { return writer_; }

 private:
  FILE* reader_ = nullptr;
  FILE* writer_ = nullptr;
};

TEST(TerminalTest, TellsATerminalAndItsWidthFromAPipe) {
  int controller = -1;
  int terminal = -1;
  struct winsize size = {};
  size.ws_row = 40;
  size.ws_col = 132;
  ASSERT_EQ(0, openpty(&controller, &terminal, nullptr, nullptr, &size));
  FILE* stream = fdopen(terminal, "r+");
  ASSERT_NE(nullptr, stream);
  EXPECT_TRUE(is_terminal(stream));
  EXPECT_EQ(132, terminal_columns(stream));

  PipeStreams pipe;
  ASSERT_NE(nullptr, pipe.Reader());
  EXPECT_FALSE(is_terminal(pipe.Reader()));
  EXPECT_EQ(0, terminal_columns(pipe.Reader()));
  EXPECT_FALSE(is_terminal(nullptr));
  EXPECT_EQ(0, terminal_columns(nullptr));
  fclose(stream);
  close(controller);
}

TEST(TerminalTest, WaitsForInputOrItsEndUntilTheTimeout) {
  PipeStreams pipe;
  ASSERT_NE(nullptr, pipe.Writer());
  EXPECT_EQ(B_TIMED_OUT, wait_for_input(pipe.Reader(), 0));
  EXPECT_EQ(B_TIMED_OUT, wait_for_input(pipe.Reader(), 20000));
  fputs("yes\n", pipe.Writer());
  fflush(pipe.Writer());
  EXPECT_EQ(B_OK, wait_for_input(pipe.Reader(), 0));
  char line[16];
  ASSERT_NE(nullptr, fgets(line, sizeof line, pipe.Reader()));
  EXPECT_EQ(B_TIMED_OUT, wait_for_input(pipe.Reader(), 0));
  pipe.CloseWriter();
  EXPECT_EQ(B_OK, wait_for_input(pipe.Reader(), 0));  // the end, for the read to report
  EXPECT_EQ(B_BAD_VALUE, wait_for_input(nullptr, 0));
  EXPECT_EQ(B_BAD_VALUE, wait_for_input(pipe.Reader(), -1));
}

std::atomic<int> gSignalsSeen{0};
void CountSignal(int) { gSignalsSeen.fetch_add(1); }

// The handler is called instead of the program ending, and a wait that the
// signal breaks into answers B_INTERRUPTED long before its timeout.
TEST(TerminalTest, AnInterruptCallsTheHandlerAndBreaksTheWait) {
  PipeStreams pipe;
  ASSERT_NE(nullptr, pipe.Reader());
  ASSERT_EQ(B_OK, call_on_interrupt(CountSignal));
  EXPECT_EQ(B_BAD_VALUE, call_on_interrupt(nullptr));

  gSignalsSeen = 0;
  ASSERT_EQ(0, raise(SIGTERM));
  EXPECT_EQ(1, gSignalsSeen.load());

  std::atomic<bool> waitEnded{false};
  pthread_t waiter = pthread_self();
  std::thread sender([&]() {
    // Sent until the wait has ended, so that a signal arriving just before
    // the wait began does not leave it waiting.
    while (!waitEnded.load()) {
      pthread_kill(waiter, SIGINT);
      std::this_thread::yield();
    }
  });
  status_t waited = wait_for_input(pipe.Reader(), 60000000);
  waitEnded = true;
  sender.join();
  EXPECT_EQ(B_INTERRUPTED, waited);
  EXPECT_GE(gSignalsSeen.load(), 2);

  signal(SIGINT, SIG_DFL);
  signal(SIGTERM, SIG_DFL);
}

}  // namespace
