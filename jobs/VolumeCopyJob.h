// VolumeCopyJob: the copy of one mounted volume onto another, the logic of
// the running-copy window. Its worker thread "duplicate" walks every entry
// of the source volume (the walk of the platform's query, dangling links
// included) and hands each to a DuplicateBacker bound to the destination,
// optionally verifies every copy in the order it was made, and plays the
// completion sound "copy complete".
//
// One copy runs at a time in a process (the copier's buffers and the
// destination serve one): a copy started while another runs is refused with
// an alert and ends without touching anything. A volume that is no longer
// mounted ends the copy at once, before anything is written. The active
// swap files of the system (/proc/swaps) are never copied.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "jobs/Job.h"
#include "platform/SupportDefs.h"

class BEntry;
class BVolume;
class DuplicateBacker;

class VolumeCopyJob : public Job {
 public:
  typedef std::function<std::unique_ptr<DuplicateBacker>(BVolume* destination)> backer_maker;

  // Takes over both volumes; a null one is a chosen volume that is no longer
  // mounted (its name, for the alert, in sourceName or destinationName).
  VolumeCopyJob(JobHost* host, BVolume* source, BVolume* destination, bool verify,
                const std::string& sourceName = "", const std::string& destinationName = "");
  ~VolumeCopyJob() override;

  // Starts the worker; B_QUIT_REQUESTED when the thread cannot be made.
  void Start() override;

  // Where the active swap files are listed ("/proc/swaps" unless told).
  void SetSwapsPath(const std::string& path) { swapsPath_ = path; }
  // Makes the copier instead of a plain DuplicateBacker (for copiers that
  // misbehave on purpose).
  void SetBackerMaker(backer_maker maker) { makeBacker_ = std::move(maker); }

  // Whether a copy runs in this process now.
  static bool CopyRunning();

  // The text of the alert that refuses a second copy.
  static const char* const kCopyRunningText;

 private:
  static int32 thread_func(void* data);
  status_t Duplicate();
  status_t Prepare();
  void CopyIndexes();
  status_t CopyEntries();
  bool DuplicateFile(BEntry* entry, std::string* path);
  void VerifyCopies();
  void FinishDirectories();
  void PlayCompletionSound();
  void SetName(const char* text);
  void ShowAlert(const char* title, const std::string& text, AlertIcon icon);
  void ShowMissingVolume();
  void End(Outcome outcome);

  std::unique_ptr<BVolume> source_;
  std::unique_ptr<BVolume> destination_;
  bool verify_;
  std::string sourceName_;
  std::string destinationName_;
  std::string swapsPath_ = "/proc/swaps";
  backer_maker makeBacker_;

  std::unique_ptr<DuplicateBacker> backer_;
  std::vector<std::string> swapFiles_;
  std::vector<std::string> copied_;  // with verification, in copy order
};
