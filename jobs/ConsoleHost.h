// ConsoleHost: the JobHost of the command line. Alerts are printed on the
// error stream as one line each; a question with several buttons is asked on
// the terminal when there is one, otherwise it takes the scripted answer or
// the alert's last button. On a terminal a single progress line shows the
// operation, the counts done and the name in hand. Run() is the window's
// thread: it hands the posted messages to the job until the job closes.
// Threads: the worker's calls come from its thread while Run() serves on the
// caller's; the output and the message queue are locked.
#pragma once

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "jobs/Job.h"
#include "jobs/JobHost.h"

struct ConsoleOptions {
  FILE* errors = stderr;   // alerts and the progress line
  FILE* input = stdin;     // answers to questions (terminal only)
  bool terminal = false;   // errors and input are a terminal
  int32 columns = 80;      // width of the terminal
  bool quiet = false;      // no progress line
  bool hasAnswer = false;  // a scripted answer was given
  std::string answer;      // button label (any case) or 1-based number
};

class ConsoleHost : public JobHost {
 public:
  explicit ConsoleHost(const ConsoleOptions& options);
  ~ConsoleHost() override;

  void SetLine(JobLine line, const char* text) override;
  int32 Alert(const char* title, const char* text, const std::vector<std::string>& buttons,
              AlertIcon icon) override;
  // On a terminal a one-button question waits for Enter.
  int32 AskToChangeMedium(const char* title, const char* text,
                          const std::vector<std::string>& buttons) override;
  void PostMessage(uint32 what) override;
  void PlaySound(const char* path) override;
  void ItemDone(int64 bytes) override;
  void SetExpected(int64 items, int64 bytes) override;
  // Without a progress line the wait is printed as one line of its own.
  void ShowWaiting(const char* text) override;

  // Cancels every running console job: safe to call from a signal handler.
  static void Interrupt();

  // Starts the job and dispatches its messages on the calling thread until
  // B_QUIT_REQUESTED (or the cancel flag) closes it; returns its outcome.
  Job::Outcome Run(Job& job);

  // What the lines show now (for the front end's summary and for tests).
  std::string Line(JobLine line) const;
  int64 ItemsDone() const;
  int64 BytesDone() const;

  // The answer for an alert without a terminal: the scripted answer when it
  // names a button (label in any case, or its 1-based number), else the last
  // button. Exposed for tests.
  static int32 ScriptedAnswer(const std::vector<std::string>& buttons, bool hasAnswer,
                              const std::string& answer);

  // How far a run is against what it is expected to do, with the time left
  // from the time it has taken so far: "45%, about 12 s left". Empty when
  // nothing is expected; at most 99% until the run is done.
  static std::string ProgressText(int64 items, int64 bytes, int64 expectedItems,
                                  int64 expectedBytes, int64 elapsedMicros);

  // The alert as the one line printed for it, without the line end.
  static std::string AlertLine(const char* title, const char* text);

  // text cut in the middle with "..." to at most width bytes; a cut never
  // splits a UTF-8 sequence.
  static std::string TruncateMiddle(const std::string& text, size_t width);

 private:
  uint32 NextMessage();
  void DrawProgressLocked(bool force);
  void ClearProgressLocked();
  int32 AskOnTerminalLocked(const std::vector<std::string>& buttons);
  bool WaitForInput();

  ConsoleOptions options_;

  mutable std::mutex outputLock_;
  std::string lines_[3];
  int64 items_ = 0;
  int64 bytes_ = 0;
  int64 expectedItems_ = 0;
  int64 expectedBytes_ = 0;
  int64 startMicros_ = 0;  // when the expected counts were set
  bool progressShown_ = false;
  int64 lastDrawMicros_ = 0;

  std::mutex queueLock_;
  std::condition_variable queueChanged_;
  std::deque<uint32> queue_;
};
