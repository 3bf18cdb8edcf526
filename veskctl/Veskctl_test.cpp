// End to end through the real veskctl program (and entrylister to read what
// it wrote), with a temporary settings folder and source tree.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/FileLock.h"
#include "media/LoopDiskDrive_testutil.h"
#include "platform/MountedImage_testutil.h"
#include "platform/SanitizerBuild.h"
#include "platform/TmpfsMount_testutil.h"
#include "store/GDatabase.h"

namespace fs = std::filesystem;

namespace {

struct Result {
  int status = -1;
  std::string out;
  std::string err;
  long peakKilobytes = 0;  // the program's largest resident size
};

std::string Slurp(int fd) {
  std::string text;
  char buffer[4096];
  ssize_t got;
  while ((got = read(fd, buffer, sizeof(buffer))) > 0)
    text.append(buffer, (size_t)got);
  return text;
}

// The user and group an unprivileged run takes.
constexpr unsigned kNobody = 65534;

// Runs program with arguments, XDG_CONFIG_HOME set to config; stdin is
// /dev/null, so the program sees no terminal. The standard output goes to
// standardOutput when one is named (and is then not read back).
// unprivileged: the program runs as kNobody (the caller is root).
Result RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                  const std::string& config, const std::string& standardOutput = "",
                  bool unprivileged = false) {
  std::string outPath = standardOutput.empty() ? config + "/../out.txt" : standardOutput;
  std::string errPath = config + "/../err.txt";
  pid_t child = fork();
  if (child == 0) {
    int in = open("/dev/null", O_RDONLY);
    int out = open(outPath.c_str(), O_WRONLY | O_CREAT | (standardOutput.empty() ? O_TRUNC : 0),
                   0600);
    int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    if (unprivileged &&
        (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0))
      _exit(126);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments)
      argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  Result result;
  int status = 0;
  struct rusage usage = {};
  wait4(child, &status, 0, &usage);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.peakKilobytes = usage.ru_maxrss;
  if (standardOutput.empty()) {
    int out = open(outPath.c_str(), O_RDONLY);
    result.out = Slurp(out);
    close(out);
  }
  int err = open(errPath.c_str(), O_RDONLY);
  result.err = Slurp(err);
  close(err);
  return result;
}

// A program running beside the test: its standard error comes through a
// pipe, so that the test can read what it says while it runs.
struct Running {
  pid_t pid = -1;
  int errors = -1;
  std::string err;  // read so far

  // Reads until the error output holds text (true) or ends (false).
  bool ReadUntil(const std::string& text) {
    char buffer[4096];
    while (err.find(text) == std::string::npos) {
      ssize_t got = read(errors, buffer, sizeof(buffer));
      if (got <= 0)
        return false;
      err.append(buffer, (size_t)got);
    }
    return true;
  }
  // Waits for the program's end: its exit status, all of its error output.
  Result Finish() {
    ReadUntil(std::string(1, '\0'));  // to the end
    close(errors);
    Result result;
    int status = 0;
    waitpid(pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.err = err;
    return result;
  }
};

Running StartProgram(const std::string& program, const std::vector<std::string>& arguments,
                     const std::string& config) {
  int pipeEnds[2];
  Running running;
  if (pipe(pipeEnds) != 0)
    return running;
  pid_t child = fork();
  if (child == 0) {
    int in = open("/dev/null", O_RDONLY);
    int out = open("/dev/null", O_WRONLY);
    dup2(in, 0);
    dup2(out, 1);
    dup2(pipeEnds[1], 2);
    close(pipeEnds[0]);
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments)
      argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  close(pipeEnds[1]);
  running.pid = child;
  running.errors = pipeEnds[0];
  return running;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream stream(text);
  std::string line;
  while (std::getline(stream, line))
    lines.push_back(line);
  return lines;
}

std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream contents;
  contents << file.rdbuf();
  return contents.str();
}

void WriteFile(const std::string& path, const std::string& contents) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << contents;
}

// A file changed "later": its modification time lies ahead of every run so
// far, whatever second the runs fell in.
void WriteFileLater(const std::string& path, const std::string& contents) {
  WriteFile(path, contents);
  struct timeval times[2];
  gettimeofday(&times[0], nullptr);
  times[0].tv_sec += 3600;
  times[1] = times[0];
  utimes(path.c_str(), times);
}

class VeskctlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char folder[] = "/tmp/veskctl_test.XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    temp_ = folder;
    config_ = temp_ + "/config";
    tree_ = temp_ + "/tree";
    fs::create_directories(config_);
    fs::create_directories(tree_);
    fs::create_directories(temp_ + "/media");
  }
  void TearDown() override {
    std::error_code error;
    fs::remove_all(temp_, error);
  }

  Result Veskctl(const std::vector<std::string>& arguments,
                 const std::string& standardOutput = "") {
    return RunProgram(TANDRO_BUILD_DIR "/veskctl/veskctl", arguments, config_, standardOutput);
  }
  // veskctl started beside the test; it runs until Finish.
  Running Start(const std::vector<std::string>& arguments) {
    return StartProgram(TANDRO_BUILD_DIR "/veskctl/veskctl", arguments, config_);
  }
  // The same, run as kNobody.
  Result VeskctlAsNobody(const std::vector<std::string>& arguments) {
    return RunProgram(TANDRO_BUILD_DIR "/veskctl/veskctl", arguments, config_, "", true);
  }
  // The keys of a database in the settings folder, as entrylister lists them.
  std::vector<std::string> EntryLister(const std::string& database) {
    Result result =
        RunProgram(TANDRO_BUILD_DIR "/tools/entrylister", {Settings() + "/" + database}, config_);
    EXPECT_EQ(result.status, 0);
    return Lines(result.out);
  }
  std::string Settings() const { return config_ + "/Tandro Backup Settings"; }

  // A selector for the tree, a file medium and the catalog Home over both.
  void AddHome(bool compression = true) {
    ASSERT_EQ(Veskctl({"selector", "add", "tree", "name == *", "--filter-dir", tree_}).status, 0);
    ASSERT_EQ(Veskctl({"media", "add", "disk", "--file", temp_ + "/media/disk.tbk"}).status, 0);
    std::vector<std::string> add = {"catalog", "add", "Home", "--selector", "tree",
                                    "--media", "disk", "--volume", "/"};
    if (!compression)
      add.push_back("--no-compression");
    ASSERT_EQ(Veskctl(add).status, 0);
  }

  // The paths that any event of the catalog records.
  std::vector<std::string> EveryRecordedPath(const std::string& catalog) {
    std::vector<std::string> paths;
    for (const std::string& event : Lines(Veskctl({"events", catalog}).out)) {
      for (const std::string& path : Lines(Veskctl({"files", catalog, event}).out))
        paths.push_back(path);
    }
    return paths;
  }

  std::string temp_;
  std::string config_;
  std::string tree_;
};

bool Holds(const std::vector<std::string>& paths, const std::string& path) {
  return std::find(paths.begin(), paths.end(), path) != paths.end();
}

TEST_F(VeskctlTest, UsageAndExitStatuses) {
  Result help = Veskctl({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("restore CATALOG EVENT DEST"), std::string::npos);
  for (const std::vector<std::string>& wrong :
       std::vector<std::vector<std::string>>{{}, {"frobnicate"}, {"backup", "--verify"},
                                             {"media", "add", "m"}, {"events"}}) {
    Result result = Veskctl(wrong);
    EXPECT_EQ(result.status, 2) << (wrong.empty() ? "" : wrong[0]);
    EXPECT_NE(result.err.find("veskctl --help"), std::string::npos);
  }
}

TEST_F(VeskctlTest, RecordsAreAddedListedAndChecked) {
  // Settled on the first run: the folder, the three stores, "all files".
  Result selectors = Veskctl({"selector", "list"});
  EXPECT_EQ(selectors.status, 0);
  EXPECT_EQ(Lines(selectors.out), std::vector<std::string>{"all files"});
  for (const char* store : {"window settings", "backup settings", "daemon settings"})
    EXPECT_TRUE(fs::exists(Settings() + "/" + store)) << store;

  Result refused = Veskctl({"selector", "add", "bad", "name == (("});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err, "Error: You entered an invalid predicate\n");

  AddHome();
  EXPECT_EQ(Lines(Veskctl({"media", "list"}).out), std::vector<std::string>{"disk"});
  EXPECT_EQ(Lines(Veskctl({"catalog", "list"}).out), std::vector<std::string>{"Home"});

  Result noVolume = Veskctl({"catalog", "add", "X", "--selector", "tree", "--media", "disk",
                             "--volume", tree_});
  EXPECT_EQ(noVolume.status, 1);
  EXPECT_NE(noVolume.err.find("is not the mount point of a volume"), std::string::npos);
  EXPECT_EQ(Veskctl({"catalog", "add", "a/b", "--selector", "tree", "--media", "disk",
                     "--volume", "/"})
                .status,
            1);
  EXPECT_EQ(Veskctl({"catalog", "add", "Y", "--selector", "none", "--media", "disk",
                     "--volume", "/"})
                .status,
            1);
  EXPECT_EQ(Veskctl({"default", "Nowhere"}).status, 1);
  EXPECT_EQ(Veskctl({"default", "Home"}).status, 0);
}

TEST_F(VeskctlTest, AddOverATakenNameIsRefusedUnlessReplaced) {
  AddHome();
  struct Case {
    const char* database;
    std::vector<std::string> again;  // the same name, other content
    std::string existing;            // what the refusal says of the stored record
    std::string replaced;            // what it says once --replace stored the new one
  };
  const Case cases[] = {
      {"selectors.db", {"selector", "add", "tree", "name == *.new"},
       "There is already a selector named \"tree\" (predicate name == *)",
       "(predicate name == *.new)"},
      {"media.db", {"media", "add", "disk", "--file", temp_ + "/media/other.tbk"},
       "There is already a media item named \"disk\" (at " + temp_ + "/media/disk.tbk)",
       "(at " + temp_ + "/media/other.tbk)"},
      {"catalogs.db",
       {"catalog", "add", "Home", "--selector", "all files", "--media", "disk", "--volume", "/"},
       "There is already a catalog named \"Home\" (selector tree, media disk)",
       "(selector all files, media disk)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.database);
    std::string database = Settings() + "/" + c.database;
    std::string before = ReadFile(database);
    Result refused = Veskctl(c.again);
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err.rfind("Error: " + c.existing + "; give --replace to replace it.", 0),
              0u)
        << refused.err;
    EXPECT_TRUE(ReadFile(database) == before);  // nothing written

    std::vector<std::string> replace = c.again;
    replace.push_back("--replace");
    Result replaced = Veskctl(replace);
    EXPECT_EQ(replaced.status, 0) << replaced.err;
    EXPECT_TRUE(ReadFile(database) != before);
    EXPECT_NE(Veskctl(c.again).err.find(c.replaced), std::string::npos);
  }
  // The selector settled on the first run is taken too.
  EXPECT_EQ(Veskctl({"selector", "add", "all files", "name == x"}).status, 1);
  EXPECT_EQ(Lines(Veskctl({"selector", "list"}).out),
            (std::vector<std::string>{"all files", "tree"}));
}

TEST_F(VeskctlTest, ListingsThatCannotBeWrittenFail) {
  AddHome();
  for (const std::vector<std::string>& listing :
       std::vector<std::vector<std::string>>{{"--help"}, {"selector", "list"},
                                             {"catalog", "list", "--null"}}) {
    Result result = Veskctl(listing, "/dev/full");
    EXPECT_EQ(result.status, 1) << listing[0];
    EXPECT_EQ(result.err, "Error: The listing could not be written: No space left on device\n");
  }
}

TEST_F(VeskctlTest, RecordThatCannotBeWrittenSaysWhy) {
  // The settings folder lies on a volume of its own, filled to the brim.
  MountedImage volume(temp_ + "/settings.img", config_);
  if (!volume.Mounted())
    GTEST_SKIP() << volume.Reason();
  ASSERT_EQ(Veskctl({"selector", "list"}).status, 0);
  int filler = open((config_ + "/filler").c_str(), O_WRONLY | O_CREAT, 0600);
  ASSERT_GE(filler, 0);
  std::string block(65536, 'f');
  while (write(filler, block.data(), block.size()) > 0) {
  }
  close(filler);

  Result refused = Veskctl({"selector", "add", "big", "name == " + std::string(40000, 'b')});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err.rfind("Error: The selector big could not be stored: ", 0), 0u)
      << refused.err;
  EXPECT_NE(refused.err.find(" bytes free on the volume of " + Settings() + ")"),
            std::string::npos)
      << refused.err;
  // The store may hold the bytes of the cut record, but no item more.
  EXPECT_EQ(EntryLister("selectors.db"), std::vector<std::string>{"all files"});

  // A store that must first be made fails as plainly.
  Result media = Veskctl({"media", "add", "disk", "--file", temp_ + "/media/disk.tbk"});
  EXPECT_EQ(media.status, 1);
  EXPECT_NE(media.err.find(" bytes free on the volume of " + Settings() + ")"),
            std::string::npos)
      << media.err;
}

TEST_F(VeskctlTest, OddNamesAreListedEscapedOrRaw) {
  struct Name {
    std::string raw;
    std::string shown;
  };
  const Name names[] = {
      {"new\nline", "new\\nline"},
      {"tab\there", "tab\\there"},
      {"esc\x1b[31m", "esc\\033[31m"},
      {"back\\slash", "back\\\\slash"},
      {"caf\xc3\xa9 \xe2\x98\x95", "caf\xc3\xa9 \xe2\x98\x95"},
  };
  for (const Name& name : names)
    WriteFile(tree_ + "/" + name.raw, "x");
  AddHome();
  ASSERT_EQ(Veskctl({"backup", "Home"}).status, 0);
  std::vector<std::string> events = Lines(Veskctl({"events", "Home"}).out);
  ASSERT_EQ(events.size(), 1u);

  Result listed = Veskctl({"files", "Home", events[0]});
  EXPECT_EQ(listed.status, 0) << listed.err;
  std::vector<std::string> lines = Lines(listed.out);
  // One line for the tree's folder and one for each name: no line broken.
  EXPECT_EQ(lines.size(), std::size(names) + 1);
  for (const Name& name : names)
    EXPECT_NE(std::find(lines.begin(), lines.end(), tree_ + "/" + name.shown), lines.end())
        << name.shown;

  Result raw = Veskctl({"files", "Home", events[0], "--null"});
  EXPECT_EQ(raw.status, 0) << raw.err;
  ASSERT_FALSE(raw.out.empty());
  EXPECT_EQ(raw.out.back(), '\0');
  std::vector<std::string> paths;
  std::stringstream stream(raw.out);
  for (std::string path; std::getline(stream, path, '\0');)
    paths.push_back(path);
  EXPECT_EQ(paths.size(), std::size(names) + 1);
  for (const Name& name : names)
    EXPECT_NE(std::find(paths.begin(), paths.end(), tree_ + "/" + name.raw), paths.end())
        << name.shown;

  // Record names are listed the same way.
  ASSERT_EQ(Veskctl({"selector", "add", "two\nlines", "name == *"}).status, 0);
  EXPECT_EQ(Veskctl({"selector", "list"}).out, "all files\ntree\ntwo\\nlines\n");
  EXPECT_EQ(Veskctl({"selector", "list", "--null"}).out,
            std::string("all files\0tree\0two\nlines\0", 25));
}

TEST_F(VeskctlTest, BackupEventsFilesAndRestore) {
  WriteFile(tree_ + "/docs/a.txt", "alpha");
  WriteFile(tree_ + "/docs/b.txt", std::string(100000, 'b'));
  WriteFile(tree_ + "/other/c.txt", "gamma");
  AddHome();

  // Without a default catalog the job has nothing to run.
  Result missing = Veskctl({"backup"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("The default backup catalog seems to be missing"),
            std::string::npos);

  ASSERT_EQ(Veskctl({"default", "Home"}).status, 0);
  Result backup = Veskctl({"backup"});
  EXPECT_EQ(backup.status, 0) << backup.err;
  EXPECT_EQ(backup.err, "");  // no terminal: no progress line

  std::vector<std::string> events = Lines(Veskctl({"events", "Home"}).out);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].rfind("Home ", 0), 0u);
  std::vector<std::string> files = Lines(Veskctl({"files", "Home", events[0]}).out);
  for (const char* path : {"/docs", "/docs/a.txt", "/docs/b.txt", "/other/c.txt"})
    EXPECT_NE(std::find(files.begin(), files.end(), tree_ + path), files.end()) << path;
  EXPECT_EQ(Veskctl({"files", "Home", "Home nonsense.db"}).status, 1);
  EXPECT_EQ(Veskctl({"files", "Home", "../../etc/passwd"}).status, 1);

  std::string everything = temp_ + "/all";
  fs::create_directories(everything);
  Result restore = Veskctl({"restore", "Home", events[0], everything, "--verify"});
  EXPECT_EQ(restore.status, 0) << restore.err;
  EXPECT_EQ(ReadFile(everything + tree_ + "/docs/b.txt"), std::string(100000, 'b'));
  EXPECT_EQ(ReadFile(everything + tree_ + "/other/c.txt"), "gamma");

  std::string chosen = temp_ + "/chosen";
  fs::create_directories(chosen);
  EXPECT_EQ(Veskctl({"restore", "Home", events[0], chosen, tree_ + "/docs/"}).status, 0);
  EXPECT_EQ(ReadFile(chosen + tree_ + "/docs/a.txt"), "alpha");
  EXPECT_FALSE(fs::exists(chosen + tree_ + "/other"));
  EXPECT_EQ(Veskctl({"restore", "Home", events[0], chosen, tree_ + "/nothing"}).status, 1);
  // A destination that does not exist yet is made; one that is a file is refused.
  std::string fresh = temp_ + "/new/folder";
  EXPECT_EQ(Veskctl({"restore", "Home", events[0], fresh}).status, 0);
  EXPECT_EQ(ReadFile(fresh + tree_ + "/other/c.txt"), "gamma");
  WriteFile(temp_ + "/a-file", "x");
  EXPECT_EQ(Veskctl({"restore", "Home", events[0], temp_ + "/a-file"}).status, 1);
}

TEST_F(VeskctlTest, DamagedOrMissingFileListsAreReported) {
  WriteFile(tree_ + "/docs/a.txt", "alpha");
  WriteFile(tree_ + "/other/c.txt", "gamma");
  AddHome();
  ASSERT_EQ(Veskctl({"backup", "Home"}).status, 0);
  std::vector<std::string> events = Lines(Veskctl({"events", "Home"}).out);
  ASSERT_EQ(events.size(), 1u);

  // One entry's record in the file list is cut short.
  ASSERT_EQ(GDatabase::Initialize(Settings().c_str()), B_OK);
  {
    GDatabase list(events[0].c_str());
    ASSERT_EQ(list.Open(0), B_OK);
    ASSERT_EQ(list.WriteItem((tree_ + "/docs/a.txt").c_str(), "xx", 2), B_OK);
    ASSERT_EQ(list.Close(), B_OK);
  }
  std::string destination = temp_ + "/restore";
  Result restore = Veskctl({"restore", "Home", events[0], destination});
  EXPECT_EQ(restore.status, 1);
  EXPECT_NE(restore.err.find("Could not restore " + tree_ +
                             "/docs/a.txt: its entry in the file list is damaged."),
            std::string::npos)
      << restore.err;
  EXPECT_EQ(ReadFile(destination + tree_ + "/other/c.txt"), "gamma");

  // The list itself is gone.
  ASSERT_TRUE(fs::remove(Settings() + "/" + events[0]));
  std::string missing = "Error: The file list " + events[0] +
                        " of the catalog Home is missing from the settings folder.\n";
  for (const std::vector<std::string>& command :
       std::vector<std::vector<std::string>>{{"files", "Home", events[0]},
                                             {"restore", "Home", events[0], destination}}) {
    Result result = Veskctl(command);
    EXPECT_EQ(result.status, 1) << command[0];
    EXPECT_EQ(result.err, missing) << command[0];
  }
}

TEST_F(VeskctlTest, RebuildGivesBackTheSameRecords) {
  WriteFile(tree_ + "/a.txt", "alpha");
  WriteFile(tree_ + "/dir/b.bin", std::string(300000, '\x07'));
  AddHome();
  ASSERT_EQ(Veskctl({"backup", "Home"}).status, 0);
  // The second run waits for a second of its own.
  WriteFile(tree_ + "/dir/c.txt", "changed later");
  ASSERT_EQ(Veskctl({"backup", "Home"}).status, 0);

  std::vector<std::string> events = EntryLister("Home events.db");
  ASSERT_EQ(events.size(), 2u);
  std::vector<std::vector<std::string>> lists;
  for (const std::string& event : events)
    lists.push_back(EntryLister(event));
  std::vector<std::string> catalogs = EntryLister("catalogs.db");

  // The settings folder is lost; the media record is made again.
  fs::remove_all(Settings());
  ASSERT_EQ(Veskctl({"media", "add", "disk", "--file", temp_ + "/media/disk.tbk"}).status, 0);
  Result rebuild = Veskctl({"rebuild", "disk"});
  EXPECT_EQ(rebuild.status, 0) << rebuild.err;

  EXPECT_EQ(EntryLister("catalogs.db"), catalogs);
  EXPECT_EQ(EntryLister("Home events.db"), events);
  for (size_t i = 0; i < events.size(); i++)
    EXPECT_EQ(EntryLister(events[i]), lists[i]) << events[i];
  std::vector<std::string> selectors = EntryLister("selectors.db");
  EXPECT_NE(std::find(selectors.begin(), selectors.end(), "tree"), selectors.end());

  // What was rebuilt restores.
  std::string destination = temp_ + "/restore";
  fs::create_directories(destination);
  EXPECT_EQ(Veskctl({"restore", "Home", events[1], destination}).status, 0);
  EXPECT_EQ(ReadFile(destination + tree_ + "/dir/c.txt"), "changed later");
}

// Gives everything below path (path included, links themselves) to user and
// group.
void ChownTree(const std::string& path, uid_t user, gid_t group) {
  ASSERT_EQ(lchown(path.c_str(), user, group), 0) << path;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(path))
    ASSERT_EQ(lchown(entry.path().c_str(), user, group), 0) << entry.path();
}

TEST_F(VeskctlTest, RestoreNamesWhatIsUnknown) {
  WriteFile(tree_ + "/a.txt", "alpha");
  AddHome();
  ASSERT_EQ(Veskctl({"backup", "Home"}).status, 0);
  std::string event = Lines(Veskctl({"events", "Home"}).out).at(0);
  struct Case {
    std::vector<std::string> arguments;
    std::string error;
  } cases[] = {
      {{"restore", "Nowhere", event, temp_ + "/r"}, "Error: There is no catalog Nowhere.\n"},
      {{"restore", "Home", "Home nonsense.db", temp_ + "/r"},
       "Error: The catalog Home has no event Home nonsense.db.\n"},
  };
  for (const Case& c : cases) {
    Result result = Veskctl(c.arguments);
    EXPECT_EQ(result.status, 1) << c.arguments[1];
    EXPECT_EQ(result.err, c.error);
  }
}

// An entry of the file list whose value is damaged has no known place on
// the medium: it is named, and every other entry is restored.
TEST_F(VeskctlTest, ADamagedFileListEntryIsNamed) {
  WriteFile(tree_ + "/a.txt", "alpha");
  WriteFile(tree_ + "/b.txt", "beta");
  AddHome();
  ASSERT_EQ(Veskctl({"backup", "Home"}).status, 0);
  std::string event = Lines(Veskctl({"events", "Home"}).out).at(0);
  ASSERT_EQ(GDatabase::Initialize(Settings().c_str()), B_OK);
  {
    GDatabase list(event.c_str());
    ASSERT_EQ(list.Open(0), B_OK);
    ASSERT_EQ(list.WriteItem((tree_ + "/a.txt").c_str(), "short", 5), B_OK);
    ASSERT_EQ(list.Close(), B_OK);
  }
  GDatabase::ForgetRoot();

  std::string destination = temp_ + "/r";
  Result restore = Veskctl({"restore", "Home", event, destination});
  EXPECT_EQ(restore.status, 1);
  EXPECT_EQ(restore.err, "Error: Could not restore " + tree_ +
                             "/a.txt: its entry in the file list is damaged.\n"
                             "Error: 1 entry could not be restored.\n");
  EXPECT_EQ(ReadFile(destination + tree_ + "/b.txt"), "beta");
}

// A destination with too little room: the entries that do not fit are
// named with the system's reason, the others are restored whole, and an
// incomplete file is not left behind to take the room of the next ones.
TEST_F(VeskctlTest, AFullDestinationNamesWhatDidNotFit) {
  std::string full = temp_ + "/full";
  TmpfsMount tmpfs(full, "256k");
  if (!tmpfs.Mounted())
    GTEST_SKIP() << tmpfs.Reason();

  std::vector<std::string> small;
  for (const char* name : {"a.txt", "k.txt", "m.txt", "z.txt"}) {
    small.push_back(std::string("/") + name);
    WriteFile(tree_ + small.back(), std::string(3000, name[0]) + name);
  }
  std::string big = std::string(1 << 20, 'B');
  WriteFile(tree_ + "/big.bin", big);
  WriteFile(tree_ + "/huge.bin", big + big);
  AddHome();
  ASSERT_EQ(Veskctl({"backup", "Home"}).status, 0);
  std::string event = Lines(Veskctl({"events", "Home"}).out).at(0);

  // An older file of that name is emptied for the restore: once it cannot
  // be filled it goes too, rather than stay half new.
  std::string restored = full + tree_;
  WriteFile(restored + "/big.bin", "an older big.bin");
  Result restore = Veskctl({"restore", "Home", event, full});
  EXPECT_EQ(restore.status, 1);
  for (const char* name : {"/big.bin", "/huge.bin"}) {
    EXPECT_NE(restore.err.find("Error: Could not restore " + restored + name +
                               ": No space left on device. The incomplete file was removed.\n"),
              std::string::npos)
        << restore.err;
    EXPECT_FALSE(fs::exists(restored + name)) << name;
  }
  for (const std::string& name : small)
    EXPECT_TRUE(ReadFile(restored + name) == ReadFile(tree_ + name)) << name;
  EXPECT_EQ(Lines(restore.err).back(), "Error: 2 entries could not be restored.");
}

// An attribute the destination's file system cannot hold: the file is
// restored with its data and metadata, and the attribute is named.
TEST_F(VeskctlTest, AnAttributeTheDestinationCannotHoldIsNamed) {
  MountedImage image(temp_ + "/small.img", temp_ + "/small");  // 1 KiB blocks
  if (!image.Mounted())
    GTEST_SKIP() << image.Reason();
  WriteFile(tree_ + "/tagged.txt", "tagged data");
  WriteFile(tree_ + "/plain.txt", "plain data");
  std::string tagged = tree_ + "/tagged.txt";
  std::string large(3000, 'x');
  if (setxattr(tagged.c_str(), "user.large", large.data(), large.size(), 0) != 0)
    GTEST_SKIP() << "the source tree's file system holds no such attribute: " << strerror(errno);
  ASSERT_EQ(chmod(tagged.c_str(), 0640), 0);
  AddHome();
  ASSERT_EQ(Veskctl({"backup", "Home"}).status, 0);
  std::string event = Lines(Veskctl({"events", "Home"}).out).at(0);

  std::string restored = image.MountPoint() + tree_;
  Result restore = Veskctl({"restore", "Home", event, image.MountPoint()});
  EXPECT_EQ(restore.status, 1);
  EXPECT_EQ(restore.err, "Error: Could not restore the attributes of " + restored +
                             "/tagged.txt: No space left on device.\n"
                             "Error: 1 entry could not be restored.\n");
  EXPECT_EQ(ReadFile(restored + "/tagged.txt"), "tagged data");
  struct stat status;
  ASSERT_EQ(stat((restored + "/tagged.txt").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0640u);
  EXPECT_EQ(ReadFile(restored + "/plain.txt"), "plain data");
}

// A node that cannot be made where a directory is in the way, and folders
// the restoring user may not write: each entry is named, the next restore.
TEST_F(VeskctlTest, NodesThatCannotBeMadeAreNamedAndTheRestGoesOn) {
  WriteFile(tree_ + "/docs/a.txt", "alpha");
  WriteFile(tree_ + "/docs/b.txt", "beta");
  WriteFile(tree_ + "/other/c.txt", "gamma");
  AddHome();
  ASSERT_EQ(Veskctl({"backup", "Home"}).status, 0);
  std::string event = Lines(Veskctl({"events", "Home"}).out).at(0);

  std::string destination = temp_ + "/in-the-way";
  WriteFile(destination + tree_ + "/docs/a.txt/kept", "a folder where a file goes");
  WriteFile(destination + tree_ + "/other", "a file where a folder goes");
  Result restore = Veskctl({"restore", "Home", event, destination});
  EXPECT_EQ(restore.status, 1);
  std::vector<std::string> lines = Lines(restore.err);
  std::sort(lines.begin(), lines.end());
  std::string named = "Error: Could not restore " + destination + tree_;
  EXPECT_EQ(lines, (std::vector<std::string>{"Error: 3 entries could not be restored.",
                                             named + "/docs/a.txt: Is a directory.",
                                             named + "/other/c.txt: Not a directory.",
                                             named + "/other: Not a directory."}));
  EXPECT_EQ(ReadFile(destination + tree_ + "/docs/a.txt/kept"), "a folder where a file goes");
  EXPECT_EQ(ReadFile(destination + tree_ + "/docs/b.txt"), "beta");
  EXPECT_EQ(ReadFile(destination + tree_ + "/other"), "a file where a folder goes");

  if (geteuid() != 0)
    GTEST_SKIP() << "dropping privileges for the unwritable folder needs root";
  // The user nobody restores into a folder of its own, in which one folder
  // belongs to root. The owners it may not give are no failure.
  std::string own = temp_ + "/nobody";
  fs::create_directories(own + tree_ + "/docs");
  ChownTree(temp_, kNobody, kNobody);
  ASSERT_EQ(chown((own + tree_ + "/docs").c_str(), 0, 0), 0);
  ASSERT_EQ(chmod((own + tree_ + "/docs").c_str(), 0755), 0);
  Result refused = VeskctlAsNobody({"restore", "Home", event, own});
  EXPECT_EQ(refused.status, 1) << refused.err;
  for (const char* name : {"/docs: Permission denied", "/docs/a.txt: Permission denied",
                           "/docs/b.txt: Permission denied"})
    EXPECT_NE(refused.err.find("Error: Could not restore " + own + tree_ + name + "."),
              std::string::npos)
        << refused.err;
  EXPECT_EQ(Lines(refused.err).back(), "Error: 3 entries could not be restored.");
  EXPECT_EQ(ReadFile(own + tree_ + "/other/c.txt"), "gamma");
}

TEST_F(VeskctlTest, CopiesOneVolumeOntoAnother) {
  MountedImage source(temp_ + "/src.img", temp_ + "/src", 16);
  if (!source.Mounted()) GTEST_SKIP() << source.Reason();
  MountedImage destination(temp_ + "/dst.img", temp_ + "/dst", 16);
  if (!destination.Mounted()) GTEST_SKIP() << destination.Reason();
  WriteFile(temp_ + "/src/docs/a", "alpha");
  WriteFile(temp_ + "/src/b", "beta");
  symlink((temp_ + "/src/b").c_str(), (temp_ + "/src/docs/to-b").c_str());

  Result copy = Veskctl({"copy", temp_ + "/src", temp_ + "/dst/", "--verify"});
  EXPECT_EQ(copy.status, 0) << copy.err;
  EXPECT_EQ(ReadFile(temp_ + "/dst/docs/a"), "alpha");
  EXPECT_EQ(ReadFile(temp_ + "/dst/b"), "beta");
  EXPECT_EQ(fs::read_symlink(temp_ + "/dst/docs/to-b"), temp_ + "/dst/b");

  // An entry that cannot be copied is named on the error stream, with the
  // reason, and the copy goes on; the exit status tells.
  fs::remove(temp_ + "/dst/b");
  fs::create_directories(temp_ + "/dst/b/in-the-way");
  WriteFile(temp_ + "/src/c", "gamma");
  Result blocked = Veskctl({"copy", temp_ + "/src", temp_ + "/dst"});
  EXPECT_EQ(blocked.status, 1);
  EXPECT_NE(blocked.err.find("Error duplicating item: " + temp_ + "/src/b (Is a directory)"),
            std::string::npos)
      << blocked.err;
  EXPECT_EQ(ReadFile(temp_ + "/dst/c"), "gamma");

  struct Refused {
    std::vector<std::string> arguments;
    int status;
    std::string message;
  } refused[] = {
      {{"copy", temp_ + "/src", temp_ + "/src"}, 1,
       "The source and destination volumes are the same."},
      {{"copy", temp_ + "/src", temp_ + "/src/docs"}, 1, "is not the mount point of a volume"},
      {{"copy", temp_ + "/src"}, 2, ""},
  };
  for (const Refused& r : refused) {
    Result result = Veskctl(r.arguments);
    EXPECT_EQ(result.status, r.status) << r.arguments.back();
    EXPECT_NE(result.err.find(r.message), std::string::npos) << result.err;
  }
}

// The settings folder is lost and rebuilt from the medium: the catalog gets
// back the volume its files lie on and the selector the folder they lie in,
// so the next runs back up that folder alone and a restore leaves out the
// volume's mount point, as with the original records.
TEST_F(VeskctlTest, ARebuiltCatalogBacksUpAndRestoresLikeTheOriginal) {
  std::string volume = temp_ + "/volume";
  TmpfsMount tmpfs(volume, "8m");
  if (!tmpfs.Mounted()) GTEST_SKIP() << tmpfs.Reason();
  std::string tree = volume + "/data/tree";
  WriteFile(tree + "/a.txt", "alpha");
  WriteFile(tree + "/sub/b.txt", "beta");
  WriteFile(volume + "/data/other/c.txt", "gamma");
  ASSERT_EQ(Veskctl({"selector", "add", "tree", "name == *", "--filter-dir", tree}).status, 0);
  ASSERT_EQ(Veskctl({"media", "add", "disk", "--file", temp_ + "/media/disk.tbk"}).status, 0);
  ASSERT_EQ(Veskctl({"catalog", "add", "Home", "--selector", "tree", "--media", "disk",
                     "--volume", volume}).status, 0);
  ASSERT_EQ(Veskctl({"backup", "Home"}).status, 0);

  fs::remove_all(Settings());
  ASSERT_EQ(Veskctl({"media", "add", "disk", "--file", temp_ + "/media/disk.tbk"}).status, 0);
  Result rebuild = Veskctl({"rebuild", "disk"});
  EXPECT_EQ(rebuild.status, 0) << rebuild.err;
  EXPECT_NE(rebuild.err.find("Catalog Home: volumes " + volume + "; filter directories " + tree +
                             "\n"),
            std::string::npos)
      << rebuild.err;
  std::vector<std::string> events = Lines(Veskctl({"events", "Home"}).out);
  ASSERT_EQ(events.size(), 1u);

  // The restore strips the volume's mount point.
  std::string destination = temp_ + "/restore";
  Result restore = Veskctl({"restore", "Home", events[0], destination});
  EXPECT_EQ(restore.status, 0) << restore.err;
  EXPECT_EQ(ReadFile(destination + "/data/tree/a.txt"), "alpha");
  EXPECT_EQ(ReadFile(destination + "/data/tree/sub/b.txt"), "beta");
  EXPECT_FALSE(fs::exists(destination + volume));

  // The next incremental run and a full one take the tree and nothing else.
  WriteFileLater(tree + "/new.txt", "new");
  WriteFileLater(volume + "/data/other/new.txt", "not selected");
  Result incremental = Veskctl({"backup", "Home"});
  ASSERT_EQ(incremental.status, 0) << incremental.err;
  EXPECT_TRUE(Holds(EveryRecordedPath("Home"), tree + "/new.txt"));
  Result full = Veskctl({"backup", "Home", "--full", "--yes"});
  ASSERT_EQ(full.status, 0) << full.err;
  std::vector<std::string> recorded = EveryRecordedPath("Home");
  for (const char* path : {"/a.txt", "/sub", "/sub/b.txt", "/new.txt"})
    EXPECT_TRUE(Holds(recorded, tree + path)) << path;
  for (const std::string& path : recorded)
    EXPECT_EQ(path.rfind(tree, 0), 0u) << path << " lies outside the filter directory";
}

// Files whose volume is not mounted at the rebuild give their catalog no
// volume, and the rebuild says which folder no mounted volume holds.
TEST_F(VeskctlTest, ARebuildNamesTheFoldersWhoseVolumeIsNotMounted) {
  std::string volume = temp_ + "/volume";
  TmpfsMount tmpfs(volume, "8m");
  if (!tmpfs.Mounted()) GTEST_SKIP() << tmpfs.Reason();
  WriteFile(volume + "/photos/1.jpg", "one");
  WriteFile(volume + "/photos/2.jpg", "two");
  ASSERT_EQ(Veskctl({"media", "add", "disk", "--file", temp_ + "/media/disk.tbk"}).status, 0);
  ASSERT_EQ(Veskctl({"selector", "add", "photos", "name == *.jpg"}).status, 0);
  ASSERT_EQ(Veskctl({"catalog", "add", "Photos", "--selector", "photos", "--media", "disk",
                     "--volume", volume}).status, 0);
  ASSERT_EQ(Veskctl({"backup", "Photos"}).status, 0);
  tmpfs.Unmount();

  fs::remove_all(Settings());
  ASSERT_EQ(Veskctl({"media", "add", "disk", "--file", temp_ + "/media/disk.tbk"}).status, 0);
  Result rebuild = Veskctl({"rebuild", "disk"});
  EXPECT_EQ(rebuild.status, 0) << rebuild.err;
  std::string photos = volume + "/photos";
  EXPECT_NE(rebuild.err.find("Catalog Photos: no volumes; filter directories " + photos +
                             "; no mounted volume holds " + photos + "\n"),
            std::string::npos)
      << rebuild.err;
  // The catalog is there, without a volume: its backup fails.
  EXPECT_EQ(Lines(Veskctl({"catalog", "list"}).out), std::vector<std::string>{"Photos"});
  EXPECT_NE(Veskctl({"backup", "Photos"}).status, 0);
}

// Sets the `size` of the record of `path` in the backup file: its body is
// nameLength (4 bytes), the path with its NUL, then GFileInfo, whose size
// (8 bytes, little-endian) lies at 12.
void SetRecordSize(const std::string& medium, const std::string& path, uint64_t size) {
  std::string stream = ReadFile(medium);
  std::string stored = path + std::string(1, '\0');
  size_t at = stream.find(stored);
  ASSERT_NE(at, std::string::npos);
  ASSERT_EQ(stream.find(stored, at + 1), std::string::npos);
  uint32_t nameLength = 0;
  memcpy(&nameLength, stream.data() + at - 4, 4);
  ASSERT_EQ(nameLength, stored.size());
  int fd = open(medium.c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(pwrite(fd, &size, 8, (off_t)(at + stored.size() + 12)), 8);
  close(fd);
}

// A record whose data does not come to its size (edited after the backup)
// is named as damaged; nothing past the size reaches the disk and the
// incomplete file is not left. The bomb: 64 MiB of zeros, stored in about
// 64 KiB, whose record declares 10 bytes.
TEST_F(VeskctlTest, ARecordWhoseDataDoesNotComeToItsSizeIsNamedAsDamaged) {
  struct Case {
    const char* what;
    bool compressed;
    size_t length;
    uint64_t size;
  };
  const Case cases[] = {
      {"size 10 for 100000 bytes, compressed", true, 100000, 10},
      {"size 10 for 100000 bytes, raw", false, 100000, 10},
      {"twice the data, compressed", true, 100000, 200000},
      {"twice the data, raw", false, 100000, 200000},
      {"a bomb", true, 64u << 20, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(config_);
    fs::remove_all(tree_);
    fs::remove_all(temp_ + "/media");
    fs::remove_all(temp_ + "/restore");
    fs::create_directories(config_);
    fs::create_directories(tree_);
    fs::create_directories(temp_ + "/media");
    std::string data(c.length, '\0');
    for (size_t i = 0; c.length < (1u << 20) && i < data.size(); i++)
      data[i] = (char)('a' + (i * 7) % 26);
    WriteFile(tree_ + "/f", data);
    WriteFile(tree_ + "/g", "good");
    // Before a program is started, so that its size is its own.
    std::string().swap(data);
    ReleaseFreedMemory();
    AddHome(c.compressed);
    ASSERT_EQ(Veskctl({"backup", "Home"}).status, 0);
    std::string event = Lines(Veskctl({"events", "Home"}).out).at(0);
    std::string medium = temp_ + "/media/disk.tbk";
    SetRecordSize(medium, tree_ + "/f", c.size);

    std::string destination = temp_ + "/restore";
    Result restore = Veskctl({"restore", "Home", event, destination});
    EXPECT_EQ(restore.status, 1);
    EXPECT_EQ(restore.err, "Error: There was an error with the backup Media item. " + tree_ +
                               "/f: its record is damaged.\n"
                               "Error: 1 entry could not be restored.\n");
    EXPECT_FALSE(fs::exists(destination + tree_ + "/f"));
    EXPECT_EQ(ReadFile(destination + tree_ + "/g"), "good");
    // Inflating goes through one 64 KiB buffer, never the whole data.
    EXPECT_LT(restore.peakKilobytes, 48 * 1024);
  }
}

// The value of an xattr, or "" when the node has none of that name.
std::string Xattr(const std::string& path, const char* name) {
  char value[256];
  ssize_t length = lgetxattr(path.c_str(), name, value, sizeof(value));
  return length > 0 ? std::string(value, (size_t)length) : "";
}

// Capabilities and trusted attributes from a medium: left out of a folder
// unless all attributes are asked for, and brought back to the original
// places ("/", here over the tree itself).
TEST_F(VeskctlTest, SecurityAndTrustedAttributesComeBackOnlyWhereAsked) {
  if (geteuid() != 0)
    GTEST_SKIP() << "only root may write security.* and trusted.* attributes";
  std::string tool = tree_ + "/bin/tool";
  WriteFile(tool, "#!/bin/sh\n");
  ASSERT_EQ(chmod(tool.c_str(), 0755), 0);
  // VFS_CAP_REVISION_2, effective, CAP_NET_RAW permitted: what setcap writes.
  const std::string capability("\x01\0\0\x02\0\x20\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 20);
  ASSERT_EQ(setxattr(tool.c_str(), "user.note", "kept", 4, 0), 0);
  ASSERT_EQ(setxattr(tool.c_str(), "trusted.origin", "elsewhere", 9, 0), 0);
  if (setxattr(tool.c_str(), "security.capability", capability.data(), capability.size(), 0) != 0)
    GTEST_SKIP() << "the tree's file system takes no file capabilities: " << strerror(errno);
  AddHome();
  ASSERT_EQ(Veskctl({"backup", "Home"}).status, 0);
  std::string event = Lines(Veskctl({"events", "Home"}).out).at(0);

  struct Case {
    const char* what;
    std::string destination;
    std::vector<std::string> options;
    bool guardedKept;
  };
  const Case cases[] = {
      {"into a folder, verified", temp_ + "/plain", {"--verify"}, false},
      {"into a folder, all attributes", temp_ + "/all", {"--all-attributes", "--verify"}, true},
      {"to the original places", "/", {"--verify"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.destination == "/") {
      for (const char* name : {"user.note", "trusted.origin", "security.capability"})
        ASSERT_EQ(removexattr(tool.c_str(), name), 0) << name;
    }
    std::vector<std::string> arguments = {"restore", "Home", event, c.destination};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    Result restore = Veskctl(arguments);
    EXPECT_EQ(restore.status, 0) << restore.err;
    std::string restored = (c.destination == "/" ? "" : c.destination) + tool;
    EXPECT_EQ(ReadFile(restored), "#!/bin/sh\n");
    EXPECT_EQ(Xattr(restored, "user.note"), "kept");
    if (c.guardedKept) {
      EXPECT_EQ(restore.err, "");
      EXPECT_EQ(Xattr(restored, "trusted.origin"), "elsewhere");
      EXPECT_TRUE(Xattr(restored, "security.capability") == capability);
    } else {
      EXPECT_EQ(restore.err, "Note: The security and trusted attributes of 1 entry were left out: "
                             "they are restored only to the original places (the folder \"/\") "
                             "or when all attributes are asked for.\n");
      EXPECT_EQ(Xattr(restored, "trusted.origin"), "");
      EXPECT_EQ(Xattr(restored, "security.capability"), "");
    }
  }
}

// Runs of two real veskctl processes meet on one backup file: two catalogs
// sharing it, then one catalog twice. The test holds the medium first, as
// a run would, so that both start while it is held and meet when it is
// free; each says that it waits, and all sets restore and rebuild.
TEST_F(VeskctlTest, TwoBackupsOnOneMediumTakeTurns) {
  WriteFile(tree_ + "/a.txt", "alpha");
  WriteFile(tree_ + "/dir/b.bin", std::string(3000000, '\x07'));
  AddHome();
  ASSERT_EQ(Veskctl({"catalog", "add", "Work", "--selector", "tree", "--media", "disk",
                     "--volume", "/"})
                .status,
            0);
  std::string medium = temp_ + "/media/disk.tbk";
  const std::vector<std::vector<std::string>> rounds = {{"Home", "Work"}, {"Home", "Home"}};
  for (const std::vector<std::string>& catalogs : rounds) {
    SCOPED_TRACE(catalogs[0] + " and " + catalogs[1]);
    FileLock otherRun;
    ASSERT_EQ(otherRun.TryLock(medium.c_str(), true, true), B_OK);
    std::vector<Running> runs;
    for (const std::string& catalog : catalogs)
      runs.push_back(Start({"backup", catalog}));
    for (Running& run : runs)
      EXPECT_TRUE(run.ReadUntil("Waiting for another run")) << run.err;
    otherRun.Unlock();
    for (Running& run : runs) {
      Result result = run.Finish();
      EXPECT_EQ(result.status, 0) << result.err;
    }
    WriteFile(tree_ + "/after " + catalogs[0] + " and " + catalogs[1], "new");
  }

  std::vector<std::string> home = Lines(Veskctl({"events", "Home"}).out);
  std::vector<std::string> work = Lines(Veskctl({"events", "Work"}).out);
  ASSERT_EQ(home.size(), 3u);
  ASSERT_EQ(work.size(), 1u);
  std::vector<std::pair<std::string, std::string>> sets;
  for (const std::string& event : home)
    sets.push_back({"Home", event});
  sets.push_back({"Work", work[0]});
  // Every set restores every file it lists; the first set of each catalog
  // holds the big file at least.
  int bigSets = 0;
  for (size_t i = 0; i < sets.size(); i++) {
    SCOPED_TRACE(sets[i].second);
    std::string destination = temp_ + "/restore" + std::to_string(i);
    Result restore = Veskctl({"restore", sets[i].first, sets[i].second, destination, "--verify"});
    EXPECT_EQ(restore.status, 0) << restore.err;
    std::vector<std::string> files = Lines(Veskctl({"files", sets[i].first, sets[i].second}).out);
    for (const std::string& path : files) {
      if (fs::is_regular_file(path)) {
        EXPECT_TRUE(ReadFile(destination + path) == ReadFile(path)) << path;
      }
    }
    bigSets += std::count(files.begin(), files.end(), tree_ + "/dir/b.bin");
  }
  EXPECT_GE(bigSets, 2);

  // The medium alone gives every set back.
  fs::remove_all(Settings());
  ASSERT_EQ(Veskctl({"media", "add", "disk", "--file", medium}).status, 0);
  Result rebuild = Veskctl({"rebuild", "disk"});
  EXPECT_EQ(rebuild.status, 0) << rebuild.err;
  EXPECT_EQ(Lines(Veskctl({"events", "Home"}).out), home);
  EXPECT_EQ(Lines(Veskctl({"events", "Work"}).out), work);
}

// While another run holds the catalog or the medium, --no-wait refuses
// every job at once, naming what is in use; a run that waits and is
// interrupted is refused too. Nothing is written.
TEST_F(VeskctlTest, AJobFindingItsCatalogOrMediumHeldIsRefused) {
  WriteFile(tree_ + "/a.txt", "alpha");
  AddHome();
  ASSERT_EQ(Veskctl({"backup", "Home"}).status, 0);
  std::vector<std::string> events = Lines(Veskctl({"events", "Home"}).out);
  ASSERT_EQ(events.size(), 1u);
  std::string medium = temp_ + "/media/disk.tbk";
  std::string before = ReadFile(medium);
  std::string destination = temp_ + "/restore";

  std::string catalogInUse = "Error: The catalog Home is in use by another run; ";
  std::string mediumInUse = "Error: The medium " + medium + " is in use by another run; ";
  struct Case {
    std::string held;
    std::vector<std::string> command;
    std::string refusal;
  };
  const Case cases[] = {
      {Settings() + "/Home lock", {"backup", "Home", "--no-wait"}, catalogInUse},
      {medium, {"backup", "Home", "--no-wait"}, mediumInUse},
      {medium, {"restore", "Home", events[0], destination, "--no-wait"}, mediumInUse},
      {medium, {"rebuild", "disk", "--no-wait"}, mediumInUse},
      {medium, {"check", "Home", "--read-data", "--no-wait"}, mediumInUse},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.command[0] + " with " + test.held + " held");
    FileLock otherRun;
    ASSERT_EQ(otherRun.TryLock(test.held.c_str(), true, true), B_OK);
    Result refused = Veskctl(test.command);
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, test.refusal + "this run did not start.\n");
  }
  EXPECT_FALSE(fs::exists(destination + tree_));

  // Waiting, then interrupted as Ctrl-C would.
  FileLock otherRun;
  ASSERT_EQ(otherRun.TryLock(medium.c_str(), true, false), B_OK);
  Running waiting = Start({"backup", "Home"});
  ASSERT_TRUE(waiting.ReadUntil("Waiting for another run to finish with the medium " + medium))
      << waiting.err;
  kill(waiting.pid, SIGINT);
  Result interrupted = waiting.Finish();
  EXPECT_EQ(interrupted.status, 1);
  EXPECT_NE(interrupted.err.find(mediumInUse +
                                 "this run was cancelled while it waited and did not start."),
            std::string::npos)
      << interrupted.err;

  EXPECT_EQ(Lines(Veskctl({"events", "Home"}).out), events);
  EXPECT_TRUE(ReadFile(medium) == before);
}

// Sets an environment variable for the programs a test starts, and takes it
// away again.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const std::string& value) : name_(name) {
    setenv(name, value.c_str(), 1);
  }
  ~ScopedVariable() { unsetenv(name_); }

 private:
  const char* name_;
};

// Contents of many sizes, compressible and not: records that end anywhere.
std::string Contents(int i) {
  std::string text;
  unsigned seed = 2654435761u * (unsigned)(i + 1);
  size_t size = 1000 + (size_t)(i % 7) * 37000;
  for (size_t n = 0; n < size; n++) {
    seed = seed * 1103515245u + 12345u;
    text.push_back(i % 2 ? (char)(seed >> 24) : (char)('a' + n % 13));
  }
  return text;
}

class KilledRunTest : public VeskctlTest {
 protected:
  static constexpr int kFiles = 40;
  static constexpr int kFolders = 4;
  // The tree's folder, its folders and its files.
  static constexpr int kRecords = 1 + kFolders + kFiles;

  void SetUp() override {
    VeskctlTest::SetUp();
    for (int i = 0; i < kFiles; i++)
      WriteFile(FilePath(i), Contents(i));
  }
  std::string FilePath(int i) const {
    return tree_ + "/d" + std::to_string(i % kFolders) + "/f" + std::to_string(i);
  }
  // A backup run that ends itself with SIGKILL once `records` records are on
  // the medium (the test-only kill point of the backup job).
  Result KilledBackup(int records, const std::vector<std::string>& arguments) {
    ScopedVariable kill("TANDRO_TEST_KILL_AFTER_RECORDS", std::to_string(records));
    return Veskctl(arguments);
  }
  std::string Repaired(const std::string& event, int entries) const {
    return "Repair: The event " + event +
           " was not finished; its file list was rebuilt from the medium: " +
           std::to_string(entries) + " entries.\n";
  }
  // Every regular file the list names is restored byte for byte, as the
  // tree holds it now.
  void ExpectRestored(const std::string& event, const std::vector<std::string>& paths,
                      const std::string& what) {
    std::string destination = temp_ + "/restore " + what;
    Result restore = Veskctl({"restore", "Home", event, destination});
    EXPECT_EQ(restore.status, 0) << what << ": " << restore.err;
    for (int i = 0; i < kFiles; i++) {
      if (Holds(paths, FilePath(i)))
        EXPECT_EQ(ReadFile(destination + FilePath(i)), ReadFile(FilePath(i))) << what << ": " << i;
      else
        EXPECT_FALSE(fs::exists(destination + FilePath(i))) << what << ": " << i;
    }
  }
};

// kill -9 of a real run at several points, then `events`: the event is found,
// its file list rebuilt from the medium with exactly the records that are
// complete there, and said so; `files` and `restore` then work.
TEST_F(KilledRunTest, EventsRepairsTheFileListFromTheMedium) {
  AddHome(false);
  ASSERT_EQ(Veskctl({"backup", "Home"}).status, 0);
  std::vector<std::string> everything =
      Lines(Veskctl({"files", "Home", Lines(Veskctl({"events", "Home"}).out)[0]}).out);
  ASSERT_EQ(everything.size(), (size_t)kRecords);
  // A finished run leaves no mark.
  EXPECT_EQ(EntryLister("Home unfinished.db"), std::vector<std::string>{});

  struct Case {
    const char* what;
    int killedAfter;  // records on the medium when the run is killed
    bool cutLast;     // the medium then loses the last record's last bytes
    int entries;
  } cases[] = {
      {"before the first record", 0, false, 0},
      {"mid-way", 20, false, 20},
      {"mid-way, in a record", 20, true, 19},
      {"after the last record", kRecords, false, kRecords},
  };
  for (const Case& c : cases) {
    // A full run onto a medium that is not there starts it in place: it
    // holds this run's set alone, and the killed run's event is marked.
    fs::remove(temp_ + "/media/disk.tbk");
    Result killed = KilledBackup(c.killedAfter, {"backup", "Home", "--full", "--yes"});
    ASSERT_EQ(killed.status, -1) << c.what << ": not killed: " << killed.err;
    if (c.cutLast)
      fs::resize_file(temp_ + "/media/disk.tbk", fs::file_size(temp_ + "/media/disk.tbk") - 5);
    std::vector<std::string> events = EntryLister("Home events.db");
    ASSERT_EQ(events.size(), 1u) << c.what;
    const std::string& event = events[0];
    EXPECT_EQ(EntryLister("Home unfinished.db"), events) << c.what;

    Result listed = Veskctl({"events", "Home"});
    EXPECT_EQ(listed.status, 0) << c.what;
    EXPECT_EQ(Lines(listed.out), events) << c.what;
    EXPECT_EQ(listed.err, Repaired(event, c.entries)) << c.what;
    EXPECT_EQ(EntryLister("Home unfinished.db"), std::vector<std::string>{}) << c.what;
    // Once repaired, nothing more is said.
    EXPECT_EQ(Veskctl({"events", "Home"}).err, "") << c.what;

    Result files = Veskctl({"files", "Home", event});
    EXPECT_EQ(files.status, 0) << c.what;
    std::vector<std::string> paths = Lines(files.out);
    EXPECT_EQ(paths.size(), (size_t)c.entries) << c.what;
    for (const std::string& path : paths)
      EXPECT_TRUE(Holds(everything, path)) << c.what << ": " << path;
    if (c.killedAfter == kRecords) {
      std::sort(paths.begin(), paths.end());
      std::vector<std::string> sorted = everything;
      std::sort(sorted.begin(), sorted.end());
      EXPECT_EQ(paths, sorted) << c.what;
    }
    if (c.entries > 0)
      ExpectRestored(event, paths, c.what);
  }
}

// `check` repairs a killed run first, as `files` does, and then reads back
// every record that the rebuilt list names, with its checksums.
TEST_F(KilledRunTest, CheckRepairsAKilledRunAndReadsBackItsRecords) {
  AddHome(false);
  Result killed = KilledBackup(20, {"backup", "Home", "--full"});
  ASSERT_EQ(killed.status, -1) << "not killed: " << killed.err;
  std::vector<std::string> events = EntryLister("Home events.db");
  ASSERT_EQ(events.size(), 1u);

  Result checked = Veskctl({"check", "Home", "--read-data"});
  EXPECT_EQ(checked.status, 0) << checked.err;
  EXPECT_EQ(checked.err, Repaired(events[0], 20));
  EXPECT_EQ(checked.out.substr(0, checked.out.find(',')), "20 records");
  EXPECT_NE(checked.out.find("read and checked; 0 damaged.\n"), std::string::npos) << checked.out;
  EXPECT_EQ(EntryLister("Home unfinished.db"), std::vector<std::string>{});
}

// The next run of the catalog repairs a killed run before it appends its own
// set; a repair that cannot read the medium says why, keeps the mark, and
// `files` and `restore` of the event refuse to trust its list.
TEST_F(KilledRunTest, TheNextRunRepairsAndAFailedRepairKeepsTheMark) {
  AddHome();
  ASSERT_EQ(Veskctl({"backup", "Home"}).status, 0);
  for (int i = 0; i < 10; i++)
    WriteFileLater(FilePath(i), Contents(i + 1));
  Result killed = KilledBackup(6, {"backup", "Home"});
  ASSERT_EQ(killed.status, -1) << killed.err;
  std::vector<std::string> events = EntryLister("Home events.db");
  ASSERT_EQ(events.size(), 2u);
  const std::string& event = events[1];
  EXPECT_EQ(EntryLister("Home unfinished.db"), std::vector<std::string>{event});

  std::string medium = temp_ + "/media/disk.tbk";
  fs::rename(medium, medium + ".away");
  Result listed = Veskctl({"events", "Home"});
  EXPECT_EQ(listed.status, 1);
  EXPECT_EQ(Lines(listed.out), events);
  EXPECT_EQ(listed.err.rfind("Repair: The event " + event +
                                 " was not finished, and its file list could not be rebuilt "
                                 "from the medium: ",
                             0),
            0u)
      << listed.err;
  EXPECT_NE(listed.err.find(medium), std::string::npos) << listed.err;
  EXPECT_NE(listed.err.find("It stays marked as not finished; rebuilding the catalog from its "
                            "medium (Repair, or veskctl rebuild) brings it back."),
            std::string::npos)
      << listed.err;
  EXPECT_EQ(EntryLister("Home unfinished.db"), std::vector<std::string>{event});
  std::string untrusted = "Error: The event " + event +
                          " of the catalog Home was not finished and its file list could not "
                          "be rebuilt from the medium.\n";
  for (const std::vector<std::string>& command :
       std::vector<std::vector<std::string>>{{"files", "Home", event},
                                             {"restore", "Home", event, temp_ + "/r"}}) {
    Result result = Veskctl(command);
    EXPECT_EQ(result.status, 1) << command[0];
    EXPECT_NE(result.err.find(untrusted), std::string::npos) << command[0] << result.err;
  }

  fs::rename(medium + ".away", medium);
  Result next = Veskctl({"backup", "Home"});
  EXPECT_EQ(next.status, 0) << next.err;
  EXPECT_EQ(next.err, Repaired(event, 6));
  EXPECT_EQ(EntryLister("Home unfinished.db"), std::vector<std::string>{});
  std::vector<std::string> after = EntryLister("Home events.db");
  ASSERT_EQ(after.size(), 3u);
  std::vector<std::string> paths = Lines(Veskctl({"files", "Home", event}).out);
  EXPECT_EQ(paths.size(), 6u);
  ExpectRestored(event, paths, "repaired");
  // The next run's own set follows the repaired one and is whole.
  std::vector<std::string> next_paths = Lines(Veskctl({"files", "Home", after[2]}).out);
  for (int i = 0; i < 10; i++)
    EXPECT_TRUE(Holds(next_paths, FilePath(i))) << i;
  ExpectRestored(after[2], next_paths, "next");
}

// A rebuild from the medium reads a killed run's set whole: its event is
// finished then, and nothing is left to repair.
TEST_F(KilledRunTest, ARebuildFinishesTheEventOfAKilledRun) {
  AddHome();
  ASSERT_EQ(Veskctl({"backup", "Home"}).status, 0);
  for (int i = 0; i < 5; i++)
    WriteFileLater(FilePath(i), Contents(i + 2));
  ASSERT_EQ(KilledBackup(3, {"backup", "Home"}).status, -1);
  std::vector<std::string> events = EntryLister("Home events.db");
  ASSERT_EQ(events.size(), 2u);
  ASSERT_EQ(EntryLister("Home unfinished.db"), std::vector<std::string>{events[1]});

  Result rebuild = Veskctl({"rebuild", "disk"});
  EXPECT_EQ(rebuild.status, 0) << rebuild.err;
  EXPECT_EQ(EntryLister("Home unfinished.db"), std::vector<std::string>{});
  Result listed = Veskctl({"events", "Home"});
  EXPECT_EQ(listed.err, "");
  EXPECT_EQ(Lines(Veskctl({"files", "Home", events[1]}).out).size(), 3u);
}

// A removable-disk drive as a media item: the backup writes "catalog 0" on
// the disk in the drive, and the restore, finding that disk mounted with its
// segment, asks nothing.
TEST_F(VeskctlTest, RemovableDiskMediaBackUpAndRestore) {
  LoopDiskDrive drive(temp_, 1, 8);
  if (!drive.Ready()) GTEST_SKIP() << drive.Reason();
  Result notADevice = Veskctl({"media", "add", "odd", "--device", temp_ + "/media"});
  EXPECT_EQ(notADevice.status, 1);
  EXPECT_NE(notADevice.err.find("is no block device"), std::string::npos) << notADevice.err;
  EXPECT_EQ(Veskctl({"media", "add", "both", "--device", drive.Device(), "--file", "x"}).status, 2);
  ASSERT_EQ(Veskctl({"media", "add", "drive", "--device", drive.Device()}).status, 0);
  WriteFile(tree_ + "/docs/a.txt", "alpha");
  WriteFile(tree_ + "/docs/b.txt", std::string(300000, 'b'));
  ASSERT_EQ(Veskctl({"selector", "add", "tree", "name == *", "--filter-dir", tree_}).status, 0);
  ASSERT_EQ(Veskctl({"catalog", "add", "Home", "--selector", "tree", "--media", "drive",
                     "--volume", "/"}).status, 0);
  Result backup = Veskctl({"backup", "Home"});
  EXPECT_EQ(backup.status, 0) << backup.err;
  EXPECT_EQ(backup.err.find("Can't find any volumes"), std::string::npos) << backup.err;
  ASSERT_TRUE(drive.Mount());
  EXPECT_TRUE(fs::exists(drive.OnDisk("catalog 0")));

  std::vector<std::string> events = Lines(Veskctl({"events", "Home"}).out);
  ASSERT_EQ(events.size(), 1u);
  std::string destination = temp_ + "/all";
  Result restore = Veskctl({"restore", "Home", events[0], destination, "--verify"});
  EXPECT_EQ(restore.status, 0) << restore.err;
  EXPECT_EQ(restore.err.find("Please be sure"), std::string::npos) << restore.err;
  EXPECT_EQ(ReadFile(destination + tree_ + "/docs/b.txt"), std::string(300000, 'b'));
}

// A disk image stands for the raw device: both prompts are printed, the
// copy goes through an image in $TMPDIR that is gone afterwards.
TEST_F(VeskctlTest, DuplicateCopiesADiskThroughAPrivateImage) {
  std::string device = temp_ + "/floppy.img";
  std::string contents;
  for (int i = 0; i < 200000; i++) contents += static_cast<char>(i * 31 + i / 7);
  WriteFile(device, contents);
  std::string scratch = temp_ + "/scratch";
  fs::create_directories(scratch);
  setenv("TMPDIR", scratch.c_str(), 1);
  Result copy = Veskctl({"duplicate", device});
  Result missing = Veskctl({"duplicate", temp_ + "/no-such-disk"});
  unsetenv("TMPDIR");
  EXPECT_EQ(copy.status, 0) << copy.err;
  EXPECT_NE(copy.err.find("Insert source disk."), std::string::npos) << copy.err;
  EXPECT_NE(copy.err.find("Insert destination disk."), std::string::npos) << copy.err;
  EXPECT_EQ(ReadFile(device), contents);
  EXPECT_TRUE(fs::is_empty(scratch));
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("cannot be duplicated"), std::string::npos) << missing.err;
}

}  // namespace

namespace {

std::string TodayStamp() {
  time_t now = time(nullptr);
  struct tm local;
  localtime_r(&now, &local);
  char date[16];
  strftime(date, sizeof date, "%Y-%m-%d", &local);
  return date;
}

std::string Garbage(size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  unsigned state = seed;
  for (char& byte : bytes) {
    state = state * 1103515245u + 12345u;
    byte = char(state >> 16);
  }
  return bytes;
}

}  // namespace

// A damaged database is never written: the next backup (and the commands
// that write) move it aside with its bytes whole and say so; the file list
// of an earlier run, which a backup does not open, is reported by the
// commands that read it. A rebuild brings the records back.
TEST_F(VeskctlTest, DamagedDatabasesAreMovedAsideNeverWritten) {
  WriteFile(tree_ + "/a.txt", "alpha");
  AddHome();
  ASSERT_EQ(Veskctl({"backup", "Home"}).status, 0);
  std::string event = Lines(Veskctl({"events", "Home"}).out).at(0);
  std::string sound = temp_ + "/sound";
  fs::copy(Settings(), sound, fs::copy_options::recursive);

  struct Case {
    const char* database;  // empty: the file list of the first run
    bool truncated;        // else garbage
    const char* backupSays;  // null: a file list, which the backup leaves alone
  } cases[] = {
      {"Home events.db", true, "Error opening internal catalog databases."},
      {"Home events.db", false, "Error opening internal catalog databases."},
      {"catalogs.db", true, "Error loading catalog Home."},
      {"catalogs.db", false, "Error loading catalog Home."},
      {"selectors.db", true, "Error loading catalog Home."},
      {"selectors.db", false, "Error loading catalog Home."},
      {"", true, nullptr},
      {"", false, nullptr},
  };
  for (const Case& c : cases) {
    std::string name = *c.database ? c.database : event;
    SCOPED_TRACE(name + (c.truncated ? ", truncated" : ", garbage"));
    fs::remove_all(Settings());
    fs::copy(sound, Settings(), fs::copy_options::recursive);
    std::string path = Settings() + "/" + name;
    std::string bytes = ReadFile(path);
    std::string damaged = c.truncated ? bytes.substr(0, bytes.size() - 7) : Garbage(5000, 3);
    WriteFile(path, damaged);
    std::string moved = name + ".damaged-" + TodayStamp();
    std::string said = "The database \"" + name + "\" is damaged and was moved aside as \"" +
                       moved + "\"; nothing was written to it.";

    if (c.backupSays != nullptr) {
      Result backup = Veskctl({"backup", "Home"});
      EXPECT_EQ(backup.status, 1);
      EXPECT_NE(backup.err.find(c.backupSays), std::string::npos) << backup.err;
      EXPECT_NE(backup.err.find(said), std::string::npos) << backup.err;
      EXPECT_NE(backup.err.find("veskctl rebuild"), std::string::npos) << backup.err;
      EXPECT_TRUE(ReadFile(Settings() + "/" + moved) == damaged);
      // Nothing was appended to it under its own name either.
      EXPECT_NE(ReadFile(path).substr(0, damaged.size()), damaged);
    } else {
      for (const std::vector<std::string>& command : std::vector<std::vector<std::string>>{
               {"files", "Home", event}, {"restore", "Home", event, temp_ + "/r"}}) {
        Result result = Veskctl(command);
        EXPECT_EQ(result.status, 1) << command[0];
        EXPECT_NE(result.err.find("The database \"" + name + "\" is damaged; nothing was written"),
                  std::string::npos)
            << result.err;
        EXPECT_TRUE(ReadFile(path) == damaged) << command[0];
      }
    }

    // The way back.
    Result rebuild = Veskctl({"rebuild", "disk"});
    EXPECT_EQ(rebuild.status, 0) << rebuild.err;
    if (c.backupSays == nullptr) {
      EXPECT_NE(rebuild.err.find(said), std::string::npos) << rebuild.err;
    }
    EXPECT_TRUE(ReadFile(Settings() + "/" + moved) == damaged);
    std::vector<std::string> events = Lines(Veskctl({"events", "Home"}).out);
    EXPECT_NE(std::find(events.begin(), events.end(), event), events.end());
    Result files = Veskctl({"files", "Home", event});
    EXPECT_EQ(files.status, 0) << files.err;
    EXPECT_NE(files.out.find(tree_ + "/a.txt"), std::string::npos);
  }
}

// A command that only reads leaves a damaged database where it is and says
// which it is.
TEST_F(VeskctlTest, ListingADamagedDatabaseNamesIt) {
  AddHome();
  std::string path = Settings() + "/catalogs.db";
  std::string damaged = Garbage(3000, 5);
  WriteFile(path, damaged);
  Result list = Veskctl({"catalog", "list"});
  EXPECT_EQ(list.status, 1);
  EXPECT_NE(list.err.find("catalogs.db cannot be read: The database is damaged"),
            std::string::npos)
      << list.err;
  EXPECT_NE(list.err.find("The database \"catalogs.db\" is damaged; nothing was written to it."),
            std::string::npos)
      << list.err;
  EXPECT_TRUE(ReadFile(path) == damaged);
}

// A medium must be a regular file (or a block device): anything else is
// refused, by the rebuild, the backup and the restore, with its path and its
// kind, before any lock opens it or makes a file in its place.
TEST_F(VeskctlTest, AMediumThatIsNoFileIsRefusedByName) {
  WriteFile(tree_ + "/a.txt", "alpha");
  AddHome();
  ASSERT_EQ(Veskctl({"backup", "Home"}).status, 0);
  std::vector<std::string> homeEvents = Lines(Veskctl({"events", "Home"}).out);
  ASSERT_EQ(homeEvents.size(), 1u);
  std::string backupFile = temp_ + "/media/disk.tbk";
  std::string fifo = temp_ + "/media/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::string link = temp_ + "/media/link.tbk";
  ASSERT_EQ(symlink(backupFile.c_str(), link.c_str()), 0);
  // A backup's lock makes a missing backup file; never at a link's target.
  std::string missingTarget = temp_ + "/media/never-made.tbk";
  std::string danglingLink = temp_ + "/media/dangling.tbk";
  ASSERT_EQ(symlink(missingTarget.c_str(), danglingLink.c_str()), 0);
  std::string folder = temp_ + "/media/folder";
  fs::create_directories(folder);

  struct Case {
    std::string path;
    const char* kind;
  } cases[] = {
      {fifo, "a FIFO"},
      {"/dev/zero", "a character device"},
      {link, "a symbolic link"},
      {danglingLink, "a symbolic link"},
      {folder, "a folder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::string said = "The backup medium " + c.path + " is " + c.kind +
                       "; a medium must be a regular file or a block device.";
    std::string refusal = "Error: " + said + "\n";
    ASSERT_EQ(Veskctl({"media", "add", "odd", "--file", c.path, "--replace"}).status, 0);
    Result rebuild = Veskctl({"rebuild", "odd"});
    EXPECT_EQ(rebuild.status, 1);
    EXPECT_EQ(rebuild.err, refusal);

    ASSERT_EQ(Veskctl({"catalog", "add", "Odd", "--selector", "tree", "--media", "odd",
                       "--volume", "/", "--replace"})
                  .status,
              0);
    Result backup = Veskctl({"backup", "Odd"});
    EXPECT_EQ(backup.status, 1);
    EXPECT_EQ(Lines(backup.err).at(0) + "\n", refusal) << backup.err;
    EXPECT_EQ(backup.err.find("cannot be locked"), std::string::npos) << backup.err;

    // Home's event, with its medium moved to the odd place.
    ASSERT_EQ(Veskctl({"media", "add", "disk", "--file", c.path, "--replace"}).status, 0);
    Result restore = Veskctl({"restore", "Home", homeEvents[0], temp_ + "/restored"});
    EXPECT_EQ(restore.status, 1);
    EXPECT_NE(restore.err.find(said), std::string::npos) << restore.err;
    EXPECT_EQ(restore.err.find("cannot be locked"), std::string::npos) << restore.err;
    ASSERT_EQ(Veskctl({"media", "add", "disk", "--file", backupFile, "--replace"}).status, 0);
  }
  // Nothing went through the links to the files they name.
  EXPECT_EQ(Lines(Veskctl({"events", "Home"}).out), homeEvents);
  EXPECT_FALSE(fs::exists(missingTarget));
  EXPECT_FALSE(fs::exists(temp_ + "/restored/a.txt"));
  struct stat st;
  ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

namespace {

// A killed run's mark and a damaged events database: the next backup stops
// before the repair writes an event into the damaged file (and before the
// medium), moves it aside and keeps the mark; the run after it repairs the
// event into a new events database.
TEST_F(KilledRunTest, ADamagedEventsDatabaseStopsTheRunBeforeTheRepair) {
  AddHome();
  ASSERT_EQ(Veskctl({"backup", "Home"}).status, 0);
  // Changed after the first run, whichever second it started in, so that
  // the incremental run has records to be killed after.
  for (int i = 0; i < 10; i++)
    WriteFileLater(FilePath(i), Contents(i + 1));
  Result killed = KilledBackup(6, {"backup", "Home"});
  ASSERT_EQ(killed.status, -1) << killed.err;
  std::vector<std::string> events = EntryLister("Home events.db");
  ASSERT_EQ(events.size(), 2u);
  const std::string& event = events[1];
  ASSERT_EQ(EntryLister("Home unfinished.db"), std::vector<std::string>{event});
  std::string path = Settings() + "/Home events.db";
  std::string sound = ReadFile(path);
  std::string damaged = sound.substr(0, sound.size() - 5);
  WriteFile(path, damaged);
  std::string medium = temp_ + "/media/disk.tbk";
  std::string mediumBytes = ReadFile(medium);

  Result stopped = Veskctl({"backup", "Home"});
  EXPECT_EQ(stopped.status, 1);
  EXPECT_EQ(stopped.err.find("Repair: "), std::string::npos) << stopped.err;
  EXPECT_NE(stopped.err.find("Error: Error opening internal catalog databases.\n"),
            std::string::npos)
      << stopped.err;
  std::vector<std::string> moved;
  for (const auto& entry : fs::directory_iterator(Settings())) {
    std::string name = entry.path().filename().string();
    if (name.rfind("Home events.db.damaged-", 0) == 0)
      moved.push_back(name);
  }
  ASSERT_EQ(moved.size(), 1u);
  EXPECT_NE(stopped.err.find("The database \"Home events.db\" is damaged and was moved aside as \"" +
                             moved[0] + "\"; nothing was written to it."),
            std::string::npos)
      << stopped.err;
  EXPECT_TRUE(ReadFile(Settings() + "/" + moved[0]) == damaged);
  EXPECT_EQ(EntryLister("Home unfinished.db"), std::vector<std::string>{event});
  EXPECT_TRUE(ReadFile(medium) == mediumBytes);

  Result next = Veskctl({"backup", "Home"});
  EXPECT_EQ(next.status, 0) << next.err;
  EXPECT_NE(next.err.find("Repair: The event " + event +
                          " was not finished; its file list was rebuilt from the medium"),
            std::string::npos)
      << next.err;
  EXPECT_EQ(EntryLister("Home unfinished.db"), std::vector<std::string>{});
  std::vector<std::string> now = EntryLister("Home events.db");
  EXPECT_NE(std::find(now.begin(), now.end(), event), now.end());
}

}  // namespace
// A full run asks before it replaces the medium's earlier backups, and one
// that does not finish (refused, killed) leaves them restorable.
TEST_F(KilledRunTest, AFullBackupAsksAndKeepsTheOldMediumUntilItHasFinished) {
  AddHome();
  ASSERT_EQ(Veskctl({"backup", "Home"}).status, 0);
  WriteFileLater(FilePath(0), "changed");
  ASSERT_EQ(Veskctl({"backup", "Home"}).status, 0);
  std::vector<std::string> events = Lines(Veskctl({"events", "Home"}).out);
  ASSERT_EQ(events.size(), 2u);
  std::string medium = temp_ + "/media/disk.tbk";
  std::string before = ReadFile(medium);
  const std::string question =
      "A full backup of Home starts its medium fresh. The medium holds 2 earlier backups of "
      "Home, which the new backup replaces once it has finished. Start the medium fresh?";

  struct Refused {
    std::vector<std::string> arguments;
    std::string said;
  } refusals[] = {
      {{"backup", "Home", "--full"},
       "Error: " + question + " Nobody is at a terminal to answer: add --yes to start it fresh.\n"},
      {{"--answer", "Cancel", "backup", "Home", "--full"},
       "Full backup: " + question + " [Cancel/Start fresh] Cancel\n"
       "Error: The full backup of Home was not started.\n"},
  };
  for (const Refused& refused : refusals) {
    Result result = Veskctl(refused.arguments);
    EXPECT_EQ(result.status, 1) << refused.said;
    EXPECT_EQ(result.err, refused.said);
    EXPECT_EQ(ReadFile(medium), before);
  }

  // Killed half way: the old medium and both events stand, and restore.
  Result killed = KilledBackup(10, {"backup", "Home", "--full", "--yes"});
  EXPECT_EQ(killed.status, -1);
  EXPECT_EQ(ReadFile(medium), before);
  EXPECT_EQ(Lines(Veskctl({"events", "Home"}).out), events);
  ExpectRestored(events[1], Lines(Veskctl({"files", "Home", events[1]}).out), "after kill");

  Result answered = Veskctl({"--answer", "Start fresh", "backup", "Home", "--full"});
  EXPECT_EQ(answered.status, 0) << answered.err;
  std::vector<std::string> after = Lines(Veskctl({"events", "Home"}).out);
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(std::find(events.begin(), events.end(), after[0]), events.end());
  EXPECT_FALSE(fs::exists(medium + ".fresh"));
  std::vector<std::string> paths = Lines(Veskctl({"files", "Home", after[0]}).out);
  EXPECT_TRUE(Holds(paths, FilePath(kFiles - 1)));
  ExpectRestored(after[0], paths, "after full run");
}

// What python3's json module makes of text: the value of expression over
// the parsed document `d`, printed; "<invalid>" when the text is not JSON.
std::string JsonValue(const std::string& text, const std::string& expression,
                      const std::string& scratch) {
  WriteFile(scratch, text);
  std::string command = "python3 -c 'import json,sys\ntry:\n d=json.load(open(sys.argv[1]))\n"
                        "except ValueError:\n print(\"<invalid>\"); sys.exit()\nprint(" +
                        expression + ")' " + scratch;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr)
    return "<no python3>";
  std::string value;
  char buffer[4096];
  size_t got;
  while ((got = fread(buffer, 1, sizeof(buffer), pipe)) > 0)
    value.append(buffer, got);
  pclose(pipe);
  while (!value.empty() && value.back() == '\n')
    value.pop_back();
  return value;
}

// The end-of-run summary, the events with their facts, and the JSON
// listings tell what the file lists hold; events are named by number or
// "latest" too.
TEST_F(KilledRunTest, SummariesAndEventFactsMatchTheFileLists) {
  AddHome();
  std::string scratch = temp_ + "/json.txt";
  Result full = Veskctl({"backup", "Home", "--json"});
  ASSERT_EQ(full.status, 0) << full.err;
  std::string listed = Veskctl({"files", "Home", "latest", "--json"}).out;
  std::string files = JsonValue(listed, "len(d)", scratch);
  EXPECT_EQ(files, std::to_string(kRecords));
  EXPECT_EQ(JsonValue(full.out, "len(d), d[0][\"catalog\"], d[0][\"kind\"], d[0][\"ending\"]",
                      scratch),
            "1 Home full finished");
  EXPECT_EQ(JsonValue(full.out, "d[0][\"files\"]", scratch), files);
  std::string event = JsonValue(full.out, "d[0][\"event\"]", scratch);
  EXPECT_EQ(JsonValue(full.out, "d[0][\"storedSize\"]", scratch),
            std::to_string(fs::file_size(temp_ + "/media/disk.tbk")));

  WriteFileLater(FilePath(3), "changed");
  Result incremental = Veskctl({"backup", "Home"});
  ASSERT_EQ(incremental.status, 0) << incremental.err;
  std::vector<std::string> second = Lines(Veskctl({"files", "Home", "2"}).out);
  ASSERT_FALSE(second.empty());
  // One file, or more when files written in the first run's own second
  // are taken again.
  std::string counted = std::to_string(second.size()) + (second.size() == 1 ? " file, " : " files, ");
  EXPECT_EQ(incremental.out.rfind("Home: incremental backup finished: " + counted, 0), 0u)
      << incremental.out;

  // Killed after its first record: the event is listed as not finished,
  // and its restore says so.
  WriteFileLater(FilePath(5), "changed again");
  ASSERT_EQ(KilledBackup(1, {"backup", "Home"}).status, -1);
  Result events = Veskctl({"events", "Home", "--json"});
  EXPECT_EQ(JsonValue(events.out, "[(e[\"number\"], e[\"kind\"], e[\"finished\"]) for e in d]",
                      scratch),
            "[(1, 'full', True), (2, 'incremental', True), (3, 'incremental', False)]");
  EXPECT_EQ(JsonValue(events.out, "d[0][\"files\"], d[0][\"event\"]", scratch),
            files + " " + event);
  std::vector<std::string> lines = Lines(Veskctl({"events", "Home", "--long"}).out);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].rfind("1  ", 0), 0u);
  EXPECT_NE(lines[0].find("  full  " + files + " files  "), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("  finished  " + event), std::string::npos) << lines[0];
  EXPECT_NE(lines[2].find("  not finished  "), std::string::npos) << lines[2];

  Result incomplete = Veskctl({"restore", "Home", "latest", temp_ + "/incomplete"});
  EXPECT_EQ(incomplete.status, 0) << incomplete.err;
  EXPECT_NE(incomplete.err.find("did not finish: it holds only the files its run "
                                "wrote before it ended."),
            std::string::npos)
      << incomplete.err;
  std::string latest = temp_ + "/latest";
  EXPECT_EQ(Veskctl({"restore", "Home", "1", latest}).status, 0);
  EXPECT_EQ(ReadFile(latest + FilePath(7)), ReadFile(FilePath(7)));
  EXPECT_EQ(Veskctl({"restore", "Home", "9", temp_ + "/none"}).status, 1);
  EXPECT_EQ(JsonValue(Veskctl({"catalog", "list", "--json"}).out, "d", scratch), "['Home']");
}

// Every file below a folder, with its bytes.
std::map<std::string, std::string> Snapshot(const std::string& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file())
      files[entry.path().string()] = ReadFile(entry.path().string());
  }
  return files;
}

TEST_F(VeskctlTest, ADryRunListsWhatABackupWouldTakeAndWritesNothing) {
  WriteFile(tree_ + "/a.txt", "alpha");
  WriteFile(tree_ + "/sub/b.txt", "beta");
  AddHome();
  ASSERT_EQ(Veskctl({"backup", "Home"}).status, 0);
  WriteFileLater(tree_ + "/sub/c.txt", "gamma");
  std::map<std::string, std::string> before = Snapshot(config_);
  std::string medium = ReadFile(temp_ + "/media/disk.tbk");

  Result incremental = Veskctl({"backup", "Home", "--dry-run"});
  EXPECT_EQ(incremental.status, 0) << incremental.err;
  std::vector<std::string> wouldTake = Lines(incremental.out);
  EXPECT_TRUE(Holds(wouldTake, tree_ + "/sub/c.txt"));
  Result full = Veskctl({"backup", "Home", "--dry-run", "--full", "--json"});
  EXPECT_EQ(full.status, 0) << full.err;
  EXPECT_EQ(JsonValue(full.out, "sorted(d)", temp_ + "/json.txt"),
            "['" + tree_ + "', '" + tree_ + "/a.txt', '" + tree_ + "/sub', '" + tree_ +
                "/sub/b.txt', '" + tree_ + "/sub/c.txt']");
  EXPECT_EQ(Snapshot(config_), before);
  EXPECT_EQ(ReadFile(temp_ + "/media/disk.tbk"), medium);
  EXPECT_EQ(Lines(Veskctl({"events", "Home"}).out).size(), 1u);

  // The run itself then takes exactly what the dry run listed.
  ASSERT_EQ(Veskctl({"backup", "Home"}).status, 0);
  std::vector<std::string> taken = Lines(Veskctl({"files", "Home", "latest"}).out);
  std::sort(taken.begin(), taken.end());
  std::sort(wouldTake.begin(), wouldTake.end());
  EXPECT_EQ(taken, wouldTake);
}

// Where the parts of the record of `path` start in the medium's bytes.
struct RecordPlaces {
  size_t name = 0;
  size_t fileInfo = 0;
  size_t payload = 0;
  size_t attributes = 0;
};

RecordPlaces PlacesOf(const std::string& stream, const std::string& path) {
  RecordPlaces places;
  std::string stored = path + std::string(1, '\0');
  places.name = stream.find(stored);
  if (places.name == std::string::npos)
    return RecordPlaces();
  places.fileInfo = places.name + stored.size();
  places.payload = places.fileInfo + 40;
  uint64_t storedSize = 0;
  memcpy(&storedSize, stream.data() + places.fileInfo + 20, 8);
  places.attributes = places.payload + (size_t)(storedSize & INT64_MAX);
  return places;
}

// One byte changed in each part of a record on a real medium: restore,
// restore --verify and check --read-data name the entry and end with
// status 1; the other entries restore intact; check without --read-data
// still reads the structure.
TEST_F(VeskctlTest, AFlippedByteIsNamedByRestoreAndCheck) {
  struct Flip {
    const char* what;
    bool compressed;
    size_t (*at)(const RecordPlaces&);
  };
  const Flip flips[] = {
      {"payload byte", false, [](const RecordPlaces& p) { return p.payload + 1000; }},
      {"compressed payload byte", true,
       [](const RecordPlaces& p) { return (p.payload + p.attributes) / 2; }},
      {"name byte", true, [](const RecordPlaces& p) { return p.fileInfo - 2; }},
      {"GFileInfo byte", true, [](const RecordPlaces& p) { return p.fileInfo + 33; }},
      {"attribute byte", false,
       [](const RecordPlaces& p) { return p.attributes + 4 + 268 + 2; }},
  };
  for (const Flip& flip : flips) {
    SCOPED_TRACE(flip.what);
    fs::remove_all(config_);
    fs::remove_all(tree_);
    fs::remove_all(temp_ + "/media");
    fs::remove_all(temp_ + "/restore");
    fs::create_directories(config_);
    fs::create_directories(tree_);
    fs::create_directories(temp_ + "/media");
    std::string data;
    for (size_t i = 0; i < 50000; i++)
      data += (char)('a' + (i * i) % 26);
    WriteFile(tree_ + "/f", data);
    ASSERT_EQ(setxattr((tree_ + "/f").c_str(), "user.note", "noted here", 10, 0), 0);
    WriteFile(tree_ + "/g", "good");
    AddHome(flip.compressed);
    ASSERT_EQ(Veskctl({"backup", "Home"}).status, 0);
    std::string event = Lines(Veskctl({"events", "Home"}).out).at(0);
    EXPECT_EQ(Veskctl({"check", "Home", "--read-data"}).status, 0);

    std::string medium = temp_ + "/media/disk.tbk";
    std::string stream = ReadFile(medium);
    RecordPlaces places = PlacesOf(stream, tree_ + "/f");
    ASSERT_NE(places.payload, 0u);
    size_t at = flip.at(places);
    ASSERT_LT(at, stream.size());
    stream[at] = (char)(stream[at] ^ 0x04);
    std::ofstream(medium, std::ios::binary | std::ios::trunc) << stream;

    std::string destination = temp_ + "/restore";
    for (bool verify : {false, true}) {
      std::vector<std::string> restore = {"restore", "Home", event, destination};
      if (verify)
        restore.push_back("--verify");
      Result restored = Veskctl(restore);
      EXPECT_EQ(restored.status, 1);
      EXPECT_NE(restored.err.find(tree_ + "/f: its record is damaged."), std::string::npos)
          << restored.err;
      EXPECT_FALSE(fs::exists(destination + tree_ + "/f"));
      EXPECT_EQ(ReadFile(destination + tree_ + "/g"), "good");
    }
    Result checked = Veskctl({"check", "Home", event, "--read-data"});
    EXPECT_EQ(checked.status, 1);
    EXPECT_NE(checked.out.find("1 damaged.\nDamaged: " + tree_ + "/f: its record is damaged\n"),
              std::string::npos)
        << checked.out;
    EXPECT_NE(checked.out.find("3 records, "), std::string::npos) << checked.out;
  }
}

// Times past the 32-bit fields: said once, with the count and an example,
// and restored exactly (the verify reads the files back, so their access
// times move).
TEST_F(VeskctlTest, TimesPastTheFormatAreNotedOnceAndRestoredExactly) {
  WriteFile(tree_ + "/late", "late");
  WriteFile(tree_ + "/later", "later");
  WriteFile(tree_ + "/now", "now");
  for (const char* name : {"late", "later"}) {
    struct timespec times[2] = {{4102444800, 250}, {4102444800, 500000001}};
    ASSERT_EQ(utimensat(AT_FDCWD, (tree_ + "/" + name).c_str(), times, 0), 0);
  }
  AddHome();
  Result backup = Veskctl({"backup", "Home"});
  ASSERT_EQ(backup.status, 0);
  size_t note = backup.err.find("Note: 2 entries have a time that does not fit");
  EXPECT_NE(note, std::string::npos) << backup.err;
  EXPECT_EQ(backup.err.find("Note: 2 entries", note + 1), std::string::npos);
  EXPECT_NE(backup.err.find(tree_ + "/late"), std::string::npos) << backup.err;
  std::string event = Lines(Veskctl({"events", "Home"}).out).at(0);
  std::string destination = temp_ + "/restore";
  ASSERT_EQ(Veskctl({"restore", "Home", event, destination, "--verify"}).status, 0);
  struct stat st;
  ASSERT_EQ(stat((destination + tree_ + "/later").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, 4102444800);
  EXPECT_EQ(st.st_mtim.tv_nsec, 500000001);
}
