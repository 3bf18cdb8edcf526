// WindowJobHost: the JobHost of a job window. The worker's calls never wait
// for the GUI thread except in Alert, and an alert is withdrawn (answered
// with its last button) as soon as the window starts closing: text lines and
// messages are posted to the window, so a worker updating a line while the
// window closes never blocks, and a closing window never waits for a worker
// that waits for it. A sound asked for on the window's own thread plays on a
// thread of its own.
#pragma once

#include <memory>
#include <mutex>
#include <set>

#include "app/kit/Window.h"
#include "jobs/JobHost.h"

class AlertRequest;

// The message that tells the window a line has new text: int32 "line" (a
// JobLine). Updates coalesce: while one is on its way, later texts only
// replace the text it will fetch with TakeLine, so a fast worker never
// floods the window's queue.
constexpr uint32 kSetLineMessage = 'JLin';
// The message that tells the window the counts have moved; they coalesce
// like the lines and are fetched with TakeProgress.
constexpr uint32 kProgressMessage = 'JPrg';

// What a job has done so far against what it is expected to do (0: unknown),
// or the share done that the job states itself (percent, from 0 to 100; -1
// while it states none).
struct JobProgress {
  int64 items = 0;
  int64 bytes = 0;
  int64 expectedItems = 0;
  int64 expectedBytes = 0;
  float percent = -1;
};

class WindowJobHost : public JobHost {
 public:
  explicit WindowJobHost(WindowTarget window);
  ~WindowJobHost() override;

  void SetLine(JobLine line, const char* text) override;
  int32 Alert(const char* title, const char* text, const std::vector<std::string>& buttons,
              AlertIcon icon) override;
  void PostMessage(uint32 what) override;
  void PlaySound(const char* path) override;
  void ItemDone(int64 bytes) override;
  void SetExpected(int64 items, int64 bytes) override;
  // The window's thread: the newest counts (and a new message for the next
  // change).
  JobProgress TakeProgress();
  void SetProgress(float percent) override;

  // The window's thread: the line's newest text (and a new message for the
  // next change).
  std::string TakeLine(JobLine line);

  // From now on alerts are answered at once with their last button, and
  // the open ones are withdrawn that way.
  void BeginClosing();
  bool IsClosing() const;

 private:
  WindowTarget window_;
  mutable std::mutex lock_;
  bool closing_ = false;
  std::set<std::shared_ptr<AlertRequest>> open_;
  std::string lines_[3];
  bool linePosted_[3] = {false, false, false};
  JobProgress progress_;
  bool progressPosted_ = false;
  void PostProgressLocked();
};
