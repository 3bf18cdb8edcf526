/*
 * Lets a test run a whole backup job against a throwaway folder and then look at what the job
 * showed and stored. SetUp points the XDG folders into a fresh temporary folder, the Add helpers
 * write selector, media and catalog records to the databases, and RunBackup runs a job on a
 * RecordingHost and copies what it recorded into a BackupRun. The worker fills the host's records
 * while a test may read them, so one mutex guards them all. The readers reopen the databases by
 * name and so see what was stored, not the job's own state.
 */
#include "jobs/JobTestSupport_testutil.h"

#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "jobs/BackupJob.h"
#include "jobs/BackupJobMessage.h"
#include "jobs/SettingsFolder.h"
#include "media/FileBacker.h"
#include "platform/AppDefs.h"
#include "platform/Message.h"
#include "platform/Path.h"
#include "platform/StorageDefs.h"
#include "platform/Volume.h"
#include "platform/VolumeRoster.h"
#include "settings/GPreferences.h"
#include "settings/StringTable.h"
#include "store/DatabaseNames.h"
#include "store/FileListItem.h"
#include "store/GCatalog.h"
#include "store/GDatabase.h"
#include "store/GMedia.h"
#include "store/RecordStore.h"
#include "store/SelectorListItem.h"
#include "store/VolumeInformation.h"

namespace fs = std::filesystem;

OutputSink::OutputSink() : sink(tmpfile()) {}
OutputSink::~OutputSink() {
  if (sink != nullptr) fclose(sink);
}

namespace {

ConsoleOptions SinkOptions(FILE* sink) {
  ConsoleOptions options;
  options.errors = sink;
  options.input = nullptr;
  options.terminal = false;
  return options;
}

// Makes every folder below path writable again, so that it can be removed.
void MakeRemovable(const std::string& path) {
  std::error_code error;
  // The walk enters a folder only at the next increment, so the chmod in the body comes in time to
  // open up a folder that could not be read.
  for (auto it = fs::recursive_directory_iterator(path, error);
       it != fs::recursive_directory_iterator(); it.increment(error)) {
    // is_directory follows links; without the symlink test the chmod would reach a folder outside
    // the tree.
    if (it->is_directory(error) && !it->is_symlink(error)) chmod(it->path().c_str(), 0755);
  }
  chmod(path.c_str(), 0755);
}

}  // namespace

// Bases are built in the order they are declared and destroyed in reverse, so the sink is open
// before SinkOptions takes it and closes only after the console host is gone.
RecordingHost::RecordingHost() : OutputSink(), ConsoleHost(SinkOptions(sink)) {}

int32 RecordingHost::Alert(const char* title, const char* text,
                           const std::vector<std::string>& buttons, AlertIcon icon) {
  {
    // The lock ends with this block, before the callback runs: the mutex is not recursive, and a
    // callback that calls Alerts() would otherwise deadlock.
    std::lock_guard<std::mutex> guard(lock_);
    alerts_.push_back({title ? title : "", text ? text : "", icon});
  }
  if (onAlert) return onAlert(text ? text : "", buttons);
  return ConsoleHost::Alert(title, text, buttons, icon);
}

int32 RecordingHost::AskToChangeMedium(const char* title, const char* text,
                                       const std::vector<std::string>& buttons) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    // Progress runs from 0 to 100, so -1 cannot be mistaken for a value; 40, -1, 40 says that the
    // question came while the job stood at 40.
    progress_.push_back(-1);
  }
  if (!onMediumQuestion) return ConsoleHost::AskToChangeMedium(title, text, buttons);
  {
    std::lock_guard<std::mutex> guard(lock_);
    alerts_.push_back({title ? title : "", text ? text : "", AlertIcon::kWarning});
  }
  return onMediumQuestion(title, text, buttons);
}

void RecordingHost::SetLine(JobLine line, const char* text) {
  std::string shown = text ? text : "";
  {
    std::lock_guard<std::mutex> guard(lock_);
    // The line's enum value is the index, so history_ needs one slot for each JobLine; a fourth
    // line needs a larger array.
    history_[(int)line].push_back(shown);
  }
  // Called without the lock and before the console shows the line, so a test can press Cancel or
  // read the history at an exact point of the job.
  if (onLine) onLine(*this, line, shown);
  ConsoleHost::SetLine(line, text);
}

void RecordingHost::SetProgress(float percent) {
  std::lock_guard<std::mutex> guard(lock_);
  progress_.push_back(percent);
}

std::vector<float> RecordingHost::Progress() const {
  std::lock_guard<std::mutex> guard(lock_);
  return progress_;
}

void RecordingHost::ItemDone(int64 bytes) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    done_.push_back(bytes);
  }
  ConsoleHost::ItemDone(bytes);
}

std::vector<int64> RecordingHost::Done() const {
  std::lock_guard<std::mutex> guard(lock_);
  return done_;
}

void RecordingHost::PlaySound(const char* path) {
  std::lock_guard<std::mutex> guard(lock_);
  // Only the path is kept and nothing is played, so the worker does not wait for a sound.
  sounds_.push_back(path ? path : "");
}

std::vector<RecordedAlert> RecordingHost::Alerts() const {
  // Returns a copy made under the lock, as the other getters do, so the caller's list stays
  // unchanged while the worker goes on recording.
  std::lock_guard<std::mutex> guard(lock_);
  return alerts_;
}

std::vector<std::string> RecordingHost::History(JobLine line) const {
  std::lock_guard<std::mutex> guard(lock_);
  return history_[(int)line];
}

std::vector<std::string> RecordingHost::Sounds() const {
  std::lock_guard<std::mutex> guard(lock_);
  return sounds_;
}

void RecordingHost::PressCancel() {
  // The flag is set before the quit request goes out, so that the close does not run ahead of the
  // cancel.
  Cancel();
  PostMessage(B_QUIT_REQUESTED);
}

void FakeJobClock::WaitUntilAfter(int32 second) {
  waits_.fetch_add(1);
  // Time only moves forward here: with the clock at 100, waiting for 100 sets 101, while a clock
  // already at 105 stays there. The wait is counted in both cases.
  if (now_.load() <= second) now_.store(second + 1);
}

void ChownTree(const std::string& path, uid_t user, gid_t group) {
  // The walk below does not yield its starting path, so that one is changed here.
  lchown(path.c_str(), user, group);
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(path, error);
       it != fs::recursive_directory_iterator(); it.increment(error))
    lchown(it->path().c_str(), user, group);
}

// Counts alerts, not occurrences: a text that holds the piece twice counts once. Titles are not
// searched, and an empty piece matches every alert.
int CountAlerts(const std::vector<RecordedAlert>& alerts, const std::string& piece) {
  return (int)std::count_if(alerts.begin(), alerts.end(), [&piece](const RecordedAlert& alert) {
    return alert.text.find(piece) != std::string::npos;
  });
}

void JobFixture::SetUp() {
  char folder[] = "/tmp/jobs_test.XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  // Set at once, because googletest calls TearDown even when a later assertion ends SetUp, and
  // TearDown removes the folder by this name.
  temp_ = folder;
  tree_ = temp_ + "/tree";
  ASSERT_EQ(mkdir(tree_.c_str(), 0755), 0);
  ASSERT_EQ(mkdir((temp_ + "/media").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((temp_ + "/config").c_str(), 0700), 0);
  savedEnvironment_.clear();
  for (const char* variable : {"XDG_CONFIG_HOME", "XDG_DATA_HOME"}) {
    const char* value = getenv(variable);
    // A variable that was not set is not saved, so TearDown leaves it unset instead of giving it
    // an empty value.
    if (value != nullptr) savedEnvironment_.emplace_back(variable, value);
  }
  setenv("XDG_CONFIG_HOME", (temp_ + "/config").c_str(), 1);
  // The user's Trash folder lies in the tree, so that a backup meets it.
  setenv("XDG_DATA_HOME", (tree_ + "/data").c_str(), 1);
  ASSERT_EQ(LoadStringTable(TANDRO_BUILD_DIR "/no-language-here"), B_OK);

  BPath settings;
  std::string problem;
  ASSERT_EQ(SettleSettingsFolder(&settings, &problem), B_OK) << problem;
  settings_ = settings.Path();
  ASSERT_EQ(EnsureDefaultSelector(), B_OK);
}

void JobFixture::TearDown() {
  GDatabase::ForgetRoot();
  unsetenv("XDG_CONFIG_HOME");
  unsetenv("XDG_DATA_HOME");
  for (const auto& [variable, value] : savedEnvironment_)
    setenv(variable.c_str(), value.c_str(), 1);
  // Setting KEEP_JOB_TESTS to any value, even an empty one, keeps the folder for a look after a
  // failure.
  if (!temp_.empty() && getenv("KEEP_JOB_TESTS") == nullptr) {
    MakeRemovable(temp_);
    std::error_code error;
    fs::remove_all(temp_, error);
  }
}

void JobFixture::WriteFile(const std::string& relative, const std::string& contents, time_t mtime) {
  std::string path = tree_ + "/" + relative;
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << contents;
  // Closed before the time is set, since writing out buffered bytes afterwards would move the
  // modification time to now.
  file.close();
  if (mtime != 0) SetTimes(relative, mtime);
}

void JobFixture::MakeDirectory(const std::string& relative) {
  fs::create_directories(tree_ + "/" + relative);
}

void JobFixture::SetTimes(const std::string& relative, time_t mtime) {
  // Sets access and modification time, in whole seconds. Adding a file to a folder later changes
  // the folder's time again, so set folder times last.
  struct utimbuf times = {mtime, mtime};
  ASSERT_EQ(utime((tree_ + "/" + relative).c_str(), &times), 0) << relative;
}

// A file that cannot be opened reads as an empty string, just like an empty file.
std::string JobFixture::ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream contents;
  contents << file.rdbuf();
  return contents.str();
}

void JobFixture::Overwrite(const std::string& path, int64 offset, const std::string& bytes) {
  // This mode needs an existing file and does not truncate it: 4 bytes at offset 100 replace bytes
  // 100 to 103 and leave the rest.
  FILE* file = fopen(path.c_str(), "r+b");
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(fseeko(file, offset, SEEK_SET), 0);
  ASSERT_EQ(fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
  fclose(file);
}

// A failed ASSERT leaves only this helper, not the test that called it; this holds for all the
// helpers that assert.
void JobFixture::AddSelector(const char* name, const char* predicate,
                             const std::vector<std::string>& filterDirectories) {
  SelectorListItem selector(strdup(name), strdup(predicate));
  for (const std::string& directory : filterDirectories)
    selector.AddFilterDirectory(directory.c_str());
  GDatabase database(kSelectorsDatabase);
  ASSERT_EQ(database.Open(GDatabase::kCreate), B_OK);
  ASSERT_EQ(StoreRecord(database, name, selector), B_OK);
}

void JobFixture::AddFileMedia(const char* name, const std::string& path) {
  BPath location(path.c_str());
  GMedia media(strdup(name), location, GMedia::kFileMedia);
  GDatabase database(kMediaDatabase);
  ASSERT_EQ(database.Open(GDatabase::kCreate), B_OK);
  ASSERT_EQ(StoreRecord(database, name, media), B_OK);
}

void JobFixture::AddTapeMedia(const char* name, const std::string& device) {
  BPath location(device.c_str());
  GMedia media(strdup(name), location, GMedia::kTapeMedia);
  GDatabase database(kMediaDatabase);
  ASSERT_EQ(database.Open(GDatabase::kCreate), B_OK);
  ASSERT_EQ(StoreRecord(database, name, media), B_OK);
}

void JobFixture::AddCatalog(const char* name, const char* selector, const char* media,
                            const std::vector<std::string>& mountPoints, bool compression,
                            bool verify) {
  auto* volumes = new MList<VolumeInformation*>();
  for (const std::string& mountPoint : mountPoints) {
    // A new roster for each mount point starts the search at the first volume again. The loop
    // stops on a match, so volume then holds the one wanted.
    BVolumeRoster roster;
    BVolume volume;
    bool found = false;
    while (!found && roster.GetNextVolume(&volume) == B_OK) {
      char volumeName[1024] = "";
      volume.GetName(volumeName, sizeof(volumeName));
      found = mountPoint == volumeName;
    }
    ASSERT_TRUE(found) << mountPoint;
    volumes->AddItem(new VolumeInformation(&volume));
  }
  GCatalog catalog(strdup(name), strdup(selector), strdup(media), volumes);
  catalog.useCompression = compression;
  catalog.verifyAfterBackup = verify;
  GDatabase database(kCatalogsDatabase);
  ASSERT_EQ(database.Open(GDatabase::kCreate), B_OK);
  ASSERT_EQ(StoreRecord(database, name, catalog), B_OK);
}

void JobFixture::AddTreeCatalog(const char* name, bool compression, bool verify,
                                const char* media) {
  AddSelector("tree", "name == *", {tree_});
  // A media record already stored under this name is kept, so a second catalog can share the
  // medium, or a test can add a tape first.
  std::unique_ptr<GMedia> existing(LoadRecord<GMedia>(kMediaDatabase, media));
  if (!existing) AddFileMedia(media, MediaPath((std::string(media) + ".tbk").c_str()));
  AddCatalog(name, "tree", media, {"/"}, compression, verify);
}

std::unique_ptr<GCatalog> JobFixture::LoadCatalog(const char* name) {
  return std::unique_ptr<GCatalog>(LoadRecord<GCatalog>(kCatalogsDatabase, name));
}

std::unique_ptr<GMedia> JobFixture::LoadMedia(const char* name) {
  return std::unique_ptr<GMedia>(LoadRecord<GMedia>(kMediaDatabase, name));
}

void JobFixture::SetDefaultCatalog(const char* name) {
  ASSERT_EQ(gBackupSettings.AddString("Catalog", name), B_OK);
}

std::vector<std::string> JobFixture::Keys(const std::string& name) {
  std::vector<std::string> keys;
  GDatabase database(name.c_str());
  // A database that cannot be opened gives an empty list, so use DatabaseExists to tell a missing
  // one from an empty one.
  if (database.Open(GDatabase::kReadOnly) != B_OK) return keys;
  EXPECT_EQ(database.Iter(), B_OK);
  char* key = nullptr;
  void* data = nullptr;
  long size = 0;
  while (database.Next(&key, &data, &size) == B_OK) {
    keys.push_back(key);
    // Each Next hands over a key and data that must be freed here, even though the data is not
    // used.
    free(key);
    free(data);
  }
  return keys;
}

std::vector<std::string> JobFixture::Events(const char* catalog) {
  char name[256];
  if (MakeEventsName(name, catalog) != B_OK) return {};
  return Keys(name);
}

GBackupEvent JobFixture::StoredEvent(const char* catalog, const std::string& event) {
  char name[B_FILE_NAME_LENGTH];
  // ASSERT works only in functions that return void, so this one uses EXPECT: after a failure it
  // goes on and may return a default record.
  EXPECT_EQ(MakeEventsName(name, catalog), B_OK);
  GDatabase events(name);
  GBackupEvent record;
  EXPECT_EQ(events.Open(GDatabase::kReadOnly), B_OK);
  void* data = nullptr;
  long size = 0;
  EXPECT_EQ(events.ReadItem(event.c_str(), &data, &size), B_OK);
  EXPECT_EQ(GBackupEvent::Unflatten(data, static_cast<size_t>(size), &record), B_OK);
  free(data);
  EXPECT_EQ(events.Close(), B_OK);
  return record;
}

std::map<std::string, GFileEntry> JobFixture::FileList(const std::string& event) {
  std::map<std::string, GFileEntry> entries;
  GDatabase database(event.c_str());
  if (database.Open(GDatabase::kReadOnly) != B_OK) return entries;
  EXPECT_EQ(database.Iter(), B_OK);
  char* key = nullptr;
  void* data = nullptr;
  long size = 0;
  while (database.Next(&key, &data, &size) == B_OK) {
    GFileEntry entry;
    // A record that does not unflatten is left out without a failure, so this map can be smaller
    // than the list from Keys.
    if (GFileEntry::Unflatten(data, (size_t)size, &entry) == B_OK) entries[key] = entry;
    free(key);
    free(data);
  }
  return entries;
}

std::vector<FileListItem*> JobFixture::RestoreItems(const std::string& event,
                                                    const std::vector<std::string>& only) {
  std::vector<FileListItem*> items;
  for (auto& [path, entry] : FileList(event)) {
    // An empty list selects every entry; a path in it that the event does not hold is passed over
    // silently.
    if (!only.empty() && std::find(only.begin(), only.end(), path) == only.end()) continue;
    GFileEntry copy = entry;
    items.push_back(new FileListItem(copy, strdup(path.c_str())));
  }
  return items;
}

bool JobFixture::DatabaseExists(const std::string& database) const {
  return fs::exists(settings_ + "/" + database);
}

FakeJobClock* JobFixture::UseFakeClock() {
  // The fixture owns the clock, and a second call destroys the first one, so pointers from earlier
  // calls must not be used again.
  clock_ = std::make_unique<FakeJobClock>(static_cast<int32>(time(nullptr)));
  return clock_.get();
}

std::vector<std::string> JobFixture::TreePaths(const std::string& event) {
  std::vector<std::string> paths;
  for (const auto& [path, entry] : FileList(event)) {
    // Cuts off the tree's own path, whose random part differs in each run: a file "a.txt" directly
    // in the tree gives "/a.txt", and the tree itself gives "".
    if (path.compare(0, tree_.size(), tree_) == 0) paths.push_back(path.substr(tree_.size()));
  }
  std::sort(paths.begin(), paths.end());
  return paths;
}

BackupRun JobFixture::RunBackup(const char* names, bool reset,
                                std::function<void(BackupJob&, RecordingHost&)> prepare) {
  BMessage* message = new BMessage(kBackupJobMessage);
  if (names != nullptr) message->AddString(kBackupJobCatalogField, names);
  if (reset) message->AddBool(kBackupJobResetField, true);
  // Declared before the job, which keeps a pointer to it, so that the job is destroyed first. Both
  // end with this call, so prepare must not store their addresses for later use.
  RecordingHost host;
  BackupJob job(&host, message, false);
  if (clock_) job.SetClock(clock_.get());
  // Runs after the fake clock is set, so prepare can still replace it.
  if (prepare) prepare(job, host);
  BackupRun run;
  run.outcome = host.Run(job);
  run.itemErrors = job.ItemErrors();
  run.backupTime = job.BackupTime();
  run.alerts = host.Alerts();
  run.kinds = host.History(JobLine::kFullIncremental);
  run.names = host.History(JobLine::kNames);
  run.sounds = host.Sounds();
  run.done = host.Done();
  return run;
}

void UsePreparedFileMedia(BackupJob* job, std::function<void(FileBacker*)> prepare) {
  // The maker runs after this function has returned, so it holds its own copy of prepare. It makes
  // a FileBacker whatever the record's type is.
  job->SetMediumMaker([prepare](GMedia* media) -> Backer* {
    FileBacker* medium = new FileBacker(media->location, media->startFresh);
    prepare(medium);
    return medium;
  });
}
