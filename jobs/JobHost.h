// JobHost: the one small interface between a job's worker thread and the
// window that shows it. The worker sets the window's text lines, asks alerts
// and waits for the answer, posts its few messages to the window, reads the
// pause and cancel flags and plays the completion sound, all through this
// interface; a windowed host and the console host of veskctl implement it.
// Nothing here knows about any toolkit.
// Threads: the worker calls it from its own thread; each host hands the call to
// the window's thread or locks; the pause and cancel flags are atomic.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "media/MediumPrompter.h"
#include "platform/SupportDefs.h"

// The window messages the jobs post to their host.
enum : uint32 {
  kStartCatalogMessage = 'StCg',  // start the next catalog of a backup job
  kPauseMessage = 'Paus',         // toggle the pause flag
  kCancelMessage = 'Cncl',        // set the cancel flag and close
};

// The three text lines of a job window.
enum class JobLine {
  kOperation,        // "Currently backing up:", "Currently verifying", ...
  kFullIncremental,  // "Full" or "Incremental"
  kNames,            // the name in hand
};

// The icon of an alert; says how serious it is.
enum class AlertIcon {
  kInfo,
  kIdea,
  kWarning,
  kStop,
};

// A host also answers the medium's questions about its pieces (tapes,
// disks), through AskToChangeMedium titled "Error" with the string table's
// texts.
class JobHost : public MediumPrompter {
 public:
  ~JobHost() override = default;

  int32 AskMedium(MediumQuestion question, uint32 piece, const char* device) override;

  // Shows text in one of the window's lines. Called from the worker; the
  // host does its own locking and never blocks on the window's thread.
  virtual void SetLine(JobLine line, const char* text) = 0;

  // Shows that the job waits for another run (in the names line); hosts that
  // show no lines may say it another way.
  virtual void ShowWaiting(const char* text) { SetLine(JobLine::kNames, text); }

  // Shows an alert and blocks the calling worker (only it) until a button is
  // chosen; returns the index of that button (0 for the first).
  virtual int32 Alert(const char* title, const char* text, const std::vector<std::string>& buttons,
                      AlertIcon icon) = 0;

  // A question that a person answers by changing disks (or tapes) first: a
  // warning alert as above; the console waits for Enter on a terminal when
  // the only answer is OK.
  virtual int32 AskToChangeMedium(const char* title, const char* text,
                                  const std::vector<std::string>& buttons) {
    return Alert(title, text, buttons, AlertIcon::kWarning);
  }

  // Posts a message to the window's own thread: B_QUIT_REQUESTED or
  // kStartCatalogMessage. Never blocks.
  virtual void PostMessage(uint32 what) = 0;

  // Plays a sound file and waits until it has played; a file that is not a
  // playable sound, or no sound service, plays nothing.
  virtual void PlaySound(const char* path) = 0;

  // Where a job with a progress bar stands, 0 to 100. Hosts without a bar
  // ignore it.
  virtual void SetProgress(float percent) {}

  // One item (file, directory, link) is done; bytes is what it moved on the
  // medium. Windows that show no counts ignore it.
  virtual void ItemDone(int64 bytes) {}

  // What the run is expected to do in all (the previous like run's counts),
  // so that a host can show how far it is and how long is left; counts of 0
  // are unknown. The counts so far start again from 0.
  virtual void SetExpected(int64 items, int64 bytes) {}

  // The pause and cancel flags: written by the window's thread, polled by the
  // worker between items.
  bool Paused() const { return paused_.load(std::memory_order_relaxed); }
  bool Canceled() const { return canceled_.load(std::memory_order_relaxed); }
  void SetPaused(bool paused) { paused_.store(paused, std::memory_order_relaxed); }
  bool TogglePaused() {
    bool now = !Paused();
    SetPaused(now);
    return now;
  }
  void Cancel() { canceled_.store(true, std::memory_order_relaxed); }

 private:
  std::atomic<bool> paused_{false};
  std::atomic<bool> canceled_{false};
};
