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

// The message that tells the window the progress changed; coalesced as the
// lines are (TakeProgress fetches the newest value).
constexpr uint32 kSetProgressMessage = 'JPrg';

class WindowJobHost : public JobHost {
 public:
  explicit WindowJobHost(WindowTarget window);
  ~WindowJobHost() override;

  void SetLine(JobLine line, const char* text) override;
  int32 Alert(const char* title, const char* text, const std::vector<std::string>& buttons,
              AlertIcon icon) override;
  void PostMessage(uint32 what) override;
  void PlaySound(const char* path) override;
  void SetProgress(float percent) override;
  float TakeProgress();

  // The window's thread: the line's newest text (and a new message for the
  // next change).
  std::string TakeLine(JobLine line);

  // From now on alerts are answered at once with their last button, and
  // the open ones are withdrawn that way.
  void BeginClosing();
  bool IsClosing() const;
  int32 OpenAlerts() const;

 private:
  WindowTarget window_;
  mutable std::mutex lock_;
  bool closing_ = false;
  std::set<std::shared_ptr<AlertRequest>> open_;
  std::string lines_[3];
  bool linePosted_[3] = {false, false, false};
  float progress_ = 0;
  bool progressPosted_ = false;
};
