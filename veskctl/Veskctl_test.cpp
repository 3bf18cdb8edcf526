// End to end through the real veskctl program (and entrylister to read what
// it wrote), with a temporary settings folder and source tree.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/MountedImage_testutil.h"
#include "store/GDatabase.h"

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
// /dev/null, so the program sees no terminal. The standard output goes to
// standardOutput when one is named (and is then not read back).
Result RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                  const std::string& config, const std::string& standardOutput = "") {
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

  std::string temp_;
  std::string config_;
  std::string tree_;
};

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
  EXPECT_NE(restore.err.find("Error: The record of " + tree_ + "/docs/a.txt in the file list " +
                             events[0] + " is damaged; it is not restored."),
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

}  // namespace
