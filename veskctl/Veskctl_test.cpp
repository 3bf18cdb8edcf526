// End to end through the real veskctl program (and entrylister to read what
// it wrote), with a temporary settings folder and source tree.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Result {
  int status = -1;
  std::string out;
  std::string err;
};

std::string Slurp(int fd) {
  std::string text;
  char buffer[4096];
  ssize_t got;
  while ((got = read(fd, buffer, sizeof(buffer))) > 0)
    text.append(buffer, (size_t)got);
  return text;
}

// Runs program with arguments, XDG_CONFIG_HOME set to config; stdin is
// /dev/null, so the program sees no terminal.
Result RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                  const std::string& config) {
  std::string outPath = config + "/../out.txt";
  std::string errPath = config + "/../err.txt";
  pid_t child = fork();
  if (child == 0) {
    int in = open("/dev/null", O_RDONLY);
    int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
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
  waitpid(child, &status, 0);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  int out = open(outPath.c_str(), O_RDONLY);
  int err = open(errPath.c_str(), O_RDONLY);
  result.out = Slurp(out);
  result.err = Slurp(err);
  close(out);
  close(err);
  return result;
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

// A tmpfs mounted for one test, in a mount namespace of the test's own that
// the programs it runs share.
class TmpfsVolume {
 public:
  explicit TmpfsVolume(const std::string& mountPoint) : mountPoint_(mountPoint) {
    if (geteuid() != 0) {
      reason_ = "mounting needs root";
      return;
    }
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr)) {
      reason_ = "no mount namespace of our own";
      return;
    }
    fs::create_directories(mountPoint);
    mounted_ = mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=8m") == 0;
    if (!mounted_) reason_ = "tmpfs cannot be mounted";
  }
  ~TmpfsVolume() { Unmount(); }
  void Unmount() {
    if (mounted_) umount2(mountPoint_.c_str(), MNT_DETACH);
    mounted_ = false;
  }
  bool Mounted() const { return mounted_; }
  const std::string& Reason() const { return reason_; }

 private:
  std::string mountPoint_;
  std::string reason_;
  bool mounted_ = false;
};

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

  Result Veskctl(const std::vector<std::string>& arguments) {
    return RunProgram(TANDRO_BUILD_DIR "/veskctl/veskctl", arguments, config_);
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

TEST_F(VeskctlTest, RebuildGivesBackTheSameRecords) {
  WriteFile(tree_ + "/a.txt", "alpha");
  WriteFile(tree_ + "/dir/b.bin", std::string(300000, '\x07'));
  AddHome();
  ASSERT_EQ(Veskctl({"backup", "Home"}).status, 0);
  sleep(1);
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

// The settings folder is lost and rebuilt from the medium: the catalog gets
// back the volume its files lie on and the selector the folder they lie in,
// so the next runs back up that folder alone and a restore leaves out the
// volume's mount point, as with the original records.
TEST_F(VeskctlTest, ARebuiltCatalogBacksUpAndRestoresLikeTheOriginal) {
  std::string volume = temp_ + "/volume";
  TmpfsVolume tmpfs(volume);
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
  Result full = Veskctl({"backup", "Home", "--full"});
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
  TmpfsVolume tmpfs(volume);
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

}  // namespace
