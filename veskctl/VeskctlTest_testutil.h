// Support for the tests that run the real veskctl program (and entrylister
// to read what it wrote), each with a temporary settings folder and source
// tree: running the programs, reading and writing files, the fixtures.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

struct Result {
  int status = -1;
  std::string out;
  std::string err;
  long peakKilobytes = 0;  // the program's largest resident size
};

// The user and group an unprivileged run takes.
constexpr unsigned kNobody = 65534;

// The argv of program with arguments, NULL-ended; it points into both.
std::vector<char*> ArgumentVector(const std::string& program,
                                  const std::vector<std::string>& arguments);

// Runs program with arguments, XDG_CONFIG_HOME set to config; stdin is
// /dev/null, so the program sees no terminal. The standard output goes to
// standardOutput when one is named (and is then not read back).
// unprivileged: the program runs as kNobody (the caller is root).
Result RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                  const std::string& config, const std::string& standardOutput = "",
                  bool unprivileged = false);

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
      if (got <= 0) return false;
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
                     const std::string& config);

std::vector<std::string> Lines(const std::string& text);

std::string ReadFile(const std::string& path);

void WriteFile(const std::string& path, const std::string& contents);

// A file changed "later": its modification time lies ahead of every run so
// far, whatever second the runs fell in.
void WriteFileLater(const std::string& path, const std::string& contents);

class VeskctlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char folder[] = "/tmp/veskctl_test.XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    temp_ = folder;
    config_ = temp_ + "/config";
    tree_ = temp_ + "/tree";
    std::filesystem::create_directories(config_);
    std::filesystem::create_directories(tree_);
    std::filesystem::create_directories(temp_ + "/media");
  }
  void TearDown() override {
    std::error_code error;
    std::filesystem::remove_all(temp_, error);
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
    std::vector<std::string> add = {"catalog", "add",  "Home",     "--selector", "tree",
                                    "--media", "disk", "--volume", "/"};
    if (!compression) add.push_back("--no-compression");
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

bool Holds(const std::vector<std::string>& paths, const std::string& path);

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
std::string Contents(int i);

class KilledRunTest : public VeskctlTest {
 protected:
  static constexpr int kFiles = 40;
  static constexpr int kFolders = 4;
  // The tree's folder, its folders and its files.
  static constexpr int kRecords = 1 + kFolders + kFiles;

  void SetUp() override {
    VeskctlTest::SetUp();
    for (int i = 0; i < kFiles; i++) WriteFile(FilePath(i), Contents(i));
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
        EXPECT_FALSE(std::filesystem::exists(destination + FilePath(i))) << what << ": " << i;
    }
  }
};

// What python3's json module makes of text: the value of expression over
// the parsed document `d`, printed; "<invalid>" when the text is not JSON.
std::string JsonValue(const std::string& text, const std::string& expression,
                      const std::string& scratch);
