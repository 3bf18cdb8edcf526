// Test support for the jobs: a console host that records what a job shows,
// and a fixture with a temporary settings folder, source tree and media
// folder, with helpers that write the records and read the databases back.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "jobs/ConsoleHost.h"
#include "jobs/Job.h"
#include "jobs/JobClock.h"
#include "store/GBackupEvent.h"
#include "store/GFileEntry.h"

class BackupJob;
class FileListItem;
class FileBacker;
class GCatalog;
class GMedia;

struct RecordedAlert {
  std::string title;
  std::string text;
  AlertIcon icon;
};

// Holds the sink the recording host's console output goes to, so that it
// exists before the host is built.
struct OutputSink {
  OutputSink();
  ~OutputSink();
  FILE* sink;
};

class RecordingHost : private OutputSink, public ConsoleHost {
 public:
  RecordingHost();

  int32 Alert(const char* title, const char* text, const std::vector<std::string>& buttons,
              AlertIcon icon) override;
  void SetLine(JobLine line, const char* text) override;
  void PlaySound(const char* path) override;
  void SetProgress(float percent) override;
  void ItemDone(int64 bytes) override;
  // Recorded as an alert; answered by onMediumQuestion when set.
  int32 AskToChangeMedium(const char* title, const char* text,
                          const std::vector<std::string>& buttons) override;

  std::vector<RecordedAlert> Alerts() const;
  // Every text a line showed, in order.
  std::vector<std::string> History(JobLine line) const;
  std::vector<std::string> Sounds() const;
  // Every progress value shown, in order; an alert shows as -1.
  std::vector<float> Progress() const;
  // The bytes of every ItemDone, in order.
  std::vector<int64> Done() const;

  // What the Cancel button does: the cancel flag, then the window closes.
  void PressCancel();

  // Answers an alert in place of the console when set (called on the
  // worker's thread): the button index.
  std::function<int32(const std::string& text, const std::vector<std::string>& buttons)> onAlert;
  // Answers the medium's disk-change questions (a person at the drive).
  std::function<int32(const char* title, const char* text, const std::vector<std::string>& buttons)>
      onMediumQuestion;

  // Called on the worker's thread for every line it sets, before it shows.
  std::function<void(RecordingHost& host, JobLine line, const std::string& text)> onLine;

 private:
  mutable std::mutex lock_;
  std::vector<RecordedAlert> alerts_;
  std::vector<std::string> history_[3];
  std::vector<std::string> sounds_;
  std::vector<float> progress_;
  std::vector<int64> done_;
};

// A clock that stands still until it is set; a wait for the next second
// jumps there at once and is counted.
class FakeJobClock : public JobClock {
 public:
  explicit FakeJobClock(int32 now) : now_(now) {}
  int32 Now() override { return now_.load(); }
  void WaitUntilAfter(int32 second) override;
  void Set(int32 now) { now_.store(now); }
  int32 Waits() const { return waits_.load(); }

 private:
  std::atomic<int32> now_;
  std::atomic<int32> waits_{0};
};

// What one backup job did.
// The job's media are file media that `prepare` sets up first.
void UsePreparedFileMedia(BackupJob* job, std::function<void(FileBacker*)> prepare);

struct BackupRun {
  Job::Outcome outcome = Job::Outcome::kRunning;
  int32 itemErrors = 0;
  int32 backupTime = 0;
  std::vector<RecordedAlert> alerts;
  std::vector<std::string> kinds;  // the "FullIncremental" line's texts
  std::vector<std::string> names;  // the "names" line's texts
  std::vector<std::string> sounds;
  std::vector<int64> done;  // every ItemDone's bytes, backup and verify
};

class JobFixture : public ::testing::Test {
 public:
  static std::string ReadFile(const std::string& path);
  // Overwrites bytes of a file in place (a backup file damaged on purpose).
  static void Overwrite(const std::string& path, int64 offset, const std::string& bytes);

 protected:
  void SetUp() override;
  void TearDown() override;

  const std::string& Temp() const { return temp_; }
  // The source tree (below the temporary folder, on the root volume).
  const std::string& Tree() const { return tree_; }
  const std::string& SettingsFolder() const { return settings_; }
  std::string MediaPath(const char* leaf) const { return temp_ + "/media/" + leaf; }

  // Files and folders below the tree; mtime 0 keeps the current time.
  void WriteFile(const std::string& relative, const std::string& contents, time_t mtime = 0);
  void MakeDirectory(const std::string& relative);
  void SetTimes(const std::string& relative, time_t mtime);

  // Records, written as the editors write them.
  void AddSelector(const char* name, const char* predicate,
                   const std::vector<std::string>& filterDirectories);
  void AddFileMedia(const char* name, const std::string& path);
  // A tape media item on the drive at `device`, starting fresh.
  void AddTapeMedia(const char* name, const std::string& device);
  void AddCatalog(const char* name, const char* selector, const char* media,
                  const std::vector<std::string>& mountPoints, bool compression = true,
                  bool verify = false);
  // The selector "tree" (everything below the tree), the file medium "disk"
  // at MediaPath("disk.tbk") and the catalog name over both on "/".
  void AddTreeCatalog(const char* name, bool compression = true, bool verify = false,
                      const char* media = "disk");
  std::unique_ptr<GCatalog> LoadCatalog(const char* name);
  std::unique_ptr<GMedia> LoadMedia(const char* name);
  void SetDefaultCatalog(const char* name);

  // Database contents.
  std::vector<std::string> Keys(const std::string& database);
  std::vector<std::string> Events(const char* catalog);
  std::map<std::string, GFileEntry> FileList(const std::string& event);
  // The entries of the event's file list as the restore window hands them
  // to a restore (every one, or those whose paths `only` names).
  std::vector<FileListItem*> RestoreItems(const std::string& event,
                                          const std::vector<std::string>& only = {});
  // The event record stored under the file-list name in the catalog's events
  // database.
  GBackupEvent StoredEvent(const char* catalog, const std::string& event);
  bool DatabaseExists(const std::string& database) const;

  // Runs a backup job to its end. names null: the message has no "catalog".
  // prepare may adjust the job and the host before it starts.
  BackupRun RunBackup(const char* names, bool reset = false,
                      std::function<void(BackupJob&, RecordingHost&)> prepare = nullptr);

  // From now on every job RunBackup runs takes its time from a clock that
  // stands at the current second until a run waits for the next one; the
  // clock is returned so that a test can set it.
  FakeJobClock* UseFakeClock();

  // The tree's paths (absolute) that a file list holds, sorted.
  std::vector<std::string> TreePaths(const std::string& event);

 private:
  // The folders the environment named before the test, given back after it.
  std::vector<std::pair<std::string, std::string>> savedEnvironment_;
  std::string temp_;
  std::string tree_;
  std::string settings_;
  std::unique_ptr<FakeJobClock> clock_;
};

// Gives everything below path (path included, links themselves) to user and
// group.
void ChownTree(const std::string& path, uid_t user, gid_t group);

// Counts alerts whose text contains the given piece.
int CountAlerts(const std::vector<RecordedAlert>& alerts, const std::string& piece);
