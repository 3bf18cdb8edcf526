/*
 * Carries a job's status, progress and questions to its window. The newest values are kept under
 * lock_, with at most one message outstanding for each line and one for progress; TakeLine() and
 * TakeProgress() fetch the values and allow the next message. Alert() instead blocks its caller
 * until there is an answer or BeginClosing() withdraws the question.
 */
#include "app/ui/WindowJobHost.h"

#include "app/kit/Alert.h"
#include "app/kit/Sound.h"

#include <thread>

namespace {

alert_type TypeFor(AlertIcon icon) {
  switch (icon) {
    case AlertIcon::kInfo:
      return B_INFO_ALERT;
    case AlertIcon::kIdea:
      return B_IDEA_ALERT;
    case AlertIcon::kWarning:
      return B_WARNING_ALERT;
    case AlertIcon::kStop:
    default:
      return B_STOP_ALERT;
  }
}

// The answer given when closing has begun: with three buttons it is 2, with none 0.
int32 LastButton(const std::vector<std::string>& buttons) {
  return buttons.empty() ? 0 : static_cast<int32>(buttons.size()) - 1;
}

}  // namespace

WindowJobHost::WindowJobHost(WindowTarget window) : window_(std::move(window)) {}

// Releases callers still waiting in Alert().
WindowJobHost::~WindowJobHost() { BeginClosing(); }

// Three quick calls before the window reacts cost one message, and TakeLine() then returns the
// third text. A null text clears the line.
void WindowJobHost::SetLine(JobLine line, const char* text) {
  int32 index = static_cast<int32>(line);
  if (index < 0 || index > 2) return;
  {
    std::lock_guard<std::mutex> hold(lock_);
    lines_[index] = text != nullptr ? text : "";
    if (linePosted_[index]) return;
    linePosted_[index] = true;
  }
  auto message = std::make_unique<BMessage>(kSetLineMessage);
  message->AddInt32("line", index);
  window_.PostMessage(std::move(message));
}

void WindowJobHost::ItemDone(int64 bytes) {
  std::lock_guard<std::mutex> hold(lock_);
  progress_.items++;
  // An item of zero or negative size still counts as an item.
  if (bytes > 0) progress_.bytes += bytes;
  PostProgressLocked();
}

void WindowJobHost::SetExpected(int64 items, int64 bytes) {
  std::lock_guard<std::mutex> hold(lock_);
  progress_ = JobProgress();
  progress_.expectedItems = items;
  progress_.expectedBytes = bytes;
  PostProgressLocked();
}

// The caller must hold lock_, which is not recursive and so cannot be taken again here.
void WindowJobHost::PostProgressLocked() {
  if (progressPosted_) return;
  progressPosted_ = true;
  window_.PostMessage(std::make_unique<BMessage>(kProgressMessage));
}

JobProgress WindowJobHost::TakeProgress() {
  std::lock_guard<std::mutex> hold(lock_);
  // Cleared under the same lock as the copy is made, so a later change posts a new message and is
  // not missed.
  progressPosted_ = false;
  return progress_;
}

std::string WindowJobHost::TakeLine(JobLine line) {
  int32 index = static_cast<int32>(line);
  if (index < 0 || index > 2) return std::string();
  std::lock_guard<std::mutex> hold(lock_);
  linePosted_[index] = false;
  return lines_[index];
}

int32 WindowJobHost::Alert(const char* title, const char* text,
                           const std::vector<std::string>& buttons, AlertIcon icon) {
  std::shared_ptr<AlertRequest> request;
  {
    std::lock_guard<std::mutex> hold(lock_);
    // Checked under the same lock as the insertion, so a request is either refused here or found
    // by BeginClosing().
    if (closing_) return LastButton(buttons);
    request = std::make_shared<AlertRequest>(title != nullptr ? title : "",
                                             text != nullptr ? text : "", buttons, TypeFor(icon));
    open_.insert(request);
  }
  // Waits without lock_, since BeginClosing() needs it to reach this request.
  int32 answer = request->Wait();
  std::lock_guard<std::mutex> hold(lock_);
  open_.erase(request);
  return answer;
}

void WindowJobHost::PostMessage(uint32 what) { window_.PostMessage(what); }

void WindowJobHost::PlaySound(const char* path) {
  if (path == nullptr) return;
  if (!BAlert::IsGuiThread()) {
    play_sound_file(path);
    return;
  }
  // Asked on the window's thread (the job's last step): the sound plays on
  // its own so that the interface does not stop while it plays.
  std::string file = path;
  // The thread owns a copy of the path, because the caller's pointer may be gone before it runs.
  std::thread([file]() { play_sound_file(file.c_str(), 30000000); }).detach();
}

void WindowJobHost::BeginClosing() {
  std::set<std::shared_ptr<AlertRequest>> withdrawn;
  {
    std::lock_guard<std::mutex> hold(lock_);
    closing_ = true;
    withdrawn = open_;
  }
  // Withdrawn outside the lock, which the woken Alert() calls need to remove their requests. The
  // copied set keeps the requests alive meanwhile.
  for (const auto& request : withdrawn) request->Withdraw(request->DefaultAnswer());
}

bool WindowJobHost::IsClosing() const {
  std::lock_guard<std::mutex> hold(lock_);
  return closing_;
}

void WindowJobHost::SetProgress(float percent) {
  std::lock_guard<std::mutex> hold(lock_);
  progress_.percent = percent;
  PostProgressLocked();
}
