/*
 * Runs the lister both as a function in this process and as the built program, and mostly holds
 * the two to the same status and output. Each test gets a fresh temporary folder, and
 * XDG_CONFIG_HOME points into it, so bare names are looked up there and not in the user's own
 * settings. The environment variable and the database root belong to the whole process, so
 * TearDown puts the one back and forgets the other.
 */
#include "tools/EntryLister.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "store/GDatabase.h"

// POSIX leaves this declaration to the program. RunProgram passes it on, so the child sees the
// XDG_CONFIG_HOME that SetUp has set.
extern char** environ;

namespace {

// Spelled out here and not shared with the tool, so a change to the tool's text fails the test.
const char kUsage[] =
    "Usage: entrylister db_file\n"
    "\n"
    "You can either supply a path to db_file or not. entrylister knows\n"
    "where Vesk's databases are located.\n"
    "\n"
    "Be aware that entrylister only understands the databases in the\n"
    "settings folder '~/.config/Tandro Backup Settings'\n"
    "($XDG_CONFIG_HOME/Tandro Backup Settings when that is set)\n"
    "\n"
    "Example: entrylister catalogs.db\n";

struct Result {
  // Exit statuses run from 0 to 255, so -1 marks a program that did not start or was ended by a
  // signal, and matches no expected status.
  int status = -1;
  std::string out;
  std::string err;
};

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class EntryListerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X's in place, so this has to be a writable array; afterwards it holds
    // the new folder's path.
    char pattern[] = "/tmp/tandro-entrylister-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    const char* config = getenv("XDG_CONFIG_HOME");
    // The value is copied because the setenv below may invalidate the pointer from getenv. The
    // flag keeps an unset variable apart from one set to an empty value.
    if (config != nullptr) savedConfig_ = config;
    hadConfig_ = config != nullptr;
    setenv("XDG_CONFIG_HOME", (dir_ + "/config").c_str(), 1);
  }
  void TearDown() override {
    if (hadConfig_) {
      setenv("XDG_CONFIG_HOME", savedConfig_.c_str(), 1);
    } else {
      unsetenv("XDG_CONFIG_HOME");
    }
    GDatabase::ForgetRoot();
    std::filesystem::remove_all(dir_);
  }

  // Makes folder/name holding the given keys, written in this order.
  void MakeDatabase(const std::string& folder, const char* name, std::vector<const char*> keys) {
    std::filesystem::create_directories(folder);
    // The root stays set to this folder afterwards. That does not help a run in this process, as
    // RunEntryLister forgets the root before it starts.
    ASSERT_EQ(GDatabase::Initialize(folder.c_str()), B_OK);
    GDatabase db(name);
    ASSERT_EQ(db.Open(GDatabase::kCreate), B_OK);
    for (const char* key : keys) ASSERT_EQ(db.WriteItem(key, "x", 1), B_OK);
  }

  Result RunInProcess(std::vector<const char*> args) {
    // The tool expects the program's name as argv[0], so one argument here makes an argc of 2.
    args.insert(args.begin(), "entrylister");
    char* outText = nullptr;
    char* errText = nullptr;
    size_t outSize = 0, errSize = 0;
    FILE* out = open_memstream(&outText, &outSize);
    FILE* err = open_memstream(&errText, &errSize);
    Result result;
    result.status = RunEntryLister(int(args.size()), args.data(), out, err);
    // The buffers and sizes of open_memstream are only settled after a flush or close, so both
    // streams are closed before the text is taken. The buffers then belong to the caller and are
    // freed below.
    fclose(out);
    fclose(err);
    result.out.assign(outText, outSize);
    result.err.assign(errText, errSize);
    free(outText);
    free(errText);
    return result;
  }

  // Runs the real program; its standard output goes to standardOutput when
  // one is named (and is then not read back).
  Result RunProgram(std::vector<const char*> args, const std::string& standardOutput = "") {
    std::string program = std::string(TANDRO_BUILD_DIR) + "/tools/entrylister";
    std::string outPath = standardOutput.empty() ? dir_ + "/stdout" : standardOutput;
    std::string errPath = dir_ + "/stderr";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Descriptors 1 and 2 go to files and not to pipes, so the child cannot block on a full pipe
    // while waitpid waits for it to end.
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    std::vector<char*> argv;
    // The casts only fit the strings to the parameter type of posix_spawn, which does not change
    // them. The array has to end with a null pointer.
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const char* arg : args) argv.push_back(const_cast<char*>(arg));
    argv.push_back(nullptr);
    pid_t child;
    Result result;
    int spawned = posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(spawned, 0) << program;
    if (spawned != 0) return result;
    int status = 0;
    waitpid(child, &status, 0);
    // WEXITSTATUS has a meaning only after a normal exit, so an end by signal becomes -1.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (standardOutput.empty()) result.out = Slurp(outPath);
    result.err = Slurp(errPath);
    return result;
  }

  std::string dir_;
  std::string savedConfig_;
  bool hadConfig_ = false;
};

TEST_F(EntryListerTest, WrongArgumentCountPrintsUsage) {
  // With the program's name added these make an argc of 1 and of 3, one on each side of the
  // accepted 2.
  for (auto args : {std::vector<const char*>{}, std::vector<const char*>{"a.db", "b.db"}}) {
    Result result = RunInProcess(args);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, kUsage);
    EXPECT_EQ(result.out, "");
  }
  Result program = RunProgram({});
  EXPECT_EQ(program.status, 1);
  EXPECT_EQ(program.err, kUsage);
  EXPECT_EQ(program.out, "");
}

TEST_F(EntryListerTest, ListsKeysInWalkOrder) {
  MakeDatabase(dir_ + "/x", "catalogs.db", {"Home", "Work"});
  std::string path = dir_ + "/x/catalogs.db";
  // Both runs are finished before the first check, because the list is built before the loop
  // starts.
  for (Result result : {RunInProcess({path.c_str()}), RunProgram({path.c_str()})}) {
    EXPECT_EQ(result.status, 0);
    // The heading shows only the part after the last slash, although the argument was a full path.
    EXPECT_EQ(result.err, "Iterating over file: \"catalogs.db\"\n");
    EXPECT_EQ(result.out, "Home\nWork\n");
  }
}

TEST_F(EntryListerTest, BareNameIsLookedUpInTheSettingsFolder) {
  // This is where the tool looks for a bare name once SetUp has pointed XDG_CONFIG_HOME at
  // dir_/config.
  MakeDatabase(dir_ + "/config/Tandro Backup Settings", "media.db", {"Tape", "Zip"});
  for (Result result : {RunInProcess({"media.db"}), RunProgram({"media.db"})}) {
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "Iterating over file: \"media.db\"\n");
    EXPECT_EQ(result.out, "Tape\nZip\n");
  }
}

// Every error ends the program with status 1, after its message; the keys
// listed before a walk stops stay listed. Nothing is ever written or moved.
TEST_F(EntryListerTest, UnreadableDatabasesAreReportedAndLeftAlone) {
  std::filesystem::create_directories(dir_ + "/x");
  std::ofstream(dir_ + "/x/short.db") << "too short for a page";
  // The second record's key length is damaged; a walk stops there.
  MakeDatabase(dir_ + "/x", "broken.db", {"first", "second", "third"});
  GDatabase::ForgetRoot();
  std::string broken = Slurp(dir_ + "/x/broken.db");
  // The sum is offset 4118. Only this byte changes and the file keeps its length, so the database
  // still opens and "first" is still listed before the walk fails.
  broken[4092 + 12 + 6 + 1 + 4 + 3] = char(0xF9);
  std::ofstream(dir_ + "/x/broken.db", std::ios::binary | std::ios::trunc) << broken;
  // The first four cases fail on opening, before the heading is printed, so their message is the
  // only output. broken.db fails during the walk and therefore shows the heading, one key and then
  // the error.
  struct Case {
    std::string argument;
    std::string out;
    std::string message;
  } cases[] = {
      {dir_ + "/x/missing.db", "", "Error opening database " + dir_ + "/x/missing.db\n"},
      {dir_ + "/x/short.db", "", "Error opening database " + dir_ + "/x/short.db\n"},
      {"/name", "", "Error opening database /name\n"},
      {"absent.db", "", "Error opening database absent.db\n"},
      {dir_ + "/x/broken.db", "first\n",
       "Iterating over file: \"broken.db\"\nError reading database broken.db: Bad data\n"},
  };
  for (const Case& c : cases) {
    // Each case runs twice on the same files, so a run that altered them could also upset the next
    // one.
    for (Result result : {RunInProcess({c.argument.c_str()}), RunProgram({c.argument.c_str()})}) {
      EXPECT_EQ(result.status, 1) << c.argument;
      EXPECT_EQ(result.err, c.message);
      EXPECT_EQ(result.out, c.out);
    }
  }
  // Opening read-only must not create the missing file. The count of 2 below stands for short.db
  // and broken.db, so a helper file left beside them would show as well.
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/x/missing.db"));
  EXPECT_EQ(Slurp(dir_ + "/x/short.db"), "too short for a page");
  EXPECT_EQ(Slurp(dir_ + "/x/broken.db"), broken);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_ + "/x"),
                          std::filesystem::directory_iterator()),
            2);

  // Keys that cannot be written are an error too.
  MakeDatabase(dir_ + "/x", "catalogs.db", {"Home"});
  std::string path = dir_ + "/x/catalogs.db";
  // Linux lets /dev/full be opened but fails writes to it for lack of space. One short key fits in
  // the output buffer, so the error appears only at the flush that ends ListKeys.
  Result full = RunProgram({path.c_str()}, "/dev/full");
  EXPECT_EQ(full.status, 1);
  EXPECT_EQ(full.err,
            "Iterating over file: \"catalogs.db\"\n"
            "Error writing the keys: No space left on device\n");
}

TEST_F(EntryListerTest, EmptyDatabasePrintsOnlyTheHeading) {
  // Opening with kCreate makes a database even when no key follows. Unlike short.db it can be
  // opened, and its walk ends at the first step, which is a success.
  MakeDatabase(dir_ + "/x", "empty.db", {});
  std::string path = dir_ + "/x/empty.db";
  Result result = RunInProcess({path.c_str()});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "Iterating over file: \"empty.db\"\n");
  EXPECT_EQ(result.out, "");
}

}  // namespace
