/*
 * Runs VolumeCopyJob from one mounted disk image to another and checks the outcome from outside
 * the job. The fixture mounts a pair of images for each test, and MakeJob builds a job over them
 * with a swaps list of the test's own. A RecordingHost runs the job and keeps its lines, alerts
 * and sounds; its onLine hook lets a test act in the middle of a run, for instance to cancel it or
 * to change a file. FactsOf and TreeBelow read both volumes with plain system calls, so the full
 * comparison does not lean on the job's own verify pass.
 */
#include "jobs/VolumeCopyJob.h"

#include <fcntl.h>
#include <ftw.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "jobs/JobTestSupport_testutil.h"
#include "jobs/JobText.h"
#include "media/DuplicateBacker.h"
#include "platform/Entry.h"
#include "platform/Errors.h"
#include "platform/MountedImage_testutil.h"
#include "platform/Node.h"
#include "platform/Path.h"
#include "platform/TypeConstants.h"
#include "platform/Volume.h"

namespace {

// What one node is, read with plain system calls.
struct NodeFacts {
  mode_t mode = 0;
  uid_t uid = 0;
  gid_t gid = 0;
  struct timespec mtime {};
  off_t size = 0;
  blkcnt_t blocks = 0;
  ino_t inode = 0;
  std::string data;
  std::string linkText;
  std::map<std::string, std::string> xattrs;
};

// Looks at the node itself and never through a link. A path that cannot be looked at gives
// all-zero facts, so a missing copy shows up as a mode mismatch. The data of regular files of 1
// MiB and more is left empty, so those are compared by size and blocks instead.
NodeFacts FactsOf(const std::string& path) {
  NodeFacts facts;
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return facts;
  facts.mode = st.st_mode;
  facts.uid = st.st_uid;
  facts.gid = st.st_gid;
  facts.mtime = st.st_mtim;
  facts.size = st.st_size;
  facts.blocks = st.st_blocks;
  facts.inode = st.st_ino;
  if (S_ISLNK(st.st_mode)) {
    char text[4096];
    ssize_t length = readlink(path.c_str(), text, sizeof(text));
    // readlink adds no terminating zero, so the text is taken by its returned length.
    if (length > 0) facts.linkText.assign(text, (size_t)length);
  } else if (S_ISREG(st.st_mode) && st.st_size < (1 << 20)) {
    facts.data = JobFixture::ReadFile(path);
  }
  char names[8192];
  ssize_t length = llistxattr(path.c_str(), names, sizeof(names));
  // The list holds names one after another, each ended by a zero byte: for "user.a" and "user.b"
  // the length is 14 and at goes 0, 7, 14. A failed call returns -1 and the loop does not run.
  for (ssize_t at = 0; at < length; at += (ssize_t)strlen(names + at) + 1) {
    char value[8192];
    ssize_t size = lgetxattr(path.c_str(), names + at, value, sizeof(value));
    // An empty or unreadable value is still entered under its name, so a lost attribute differs
    // from an empty one.
    facts.xattrs[names + at] = std::string(value, size > 0 ? (size_t)size : 0);
  }
  return facts;
}

// Every path below root (relative, root itself left out), by nftw.
std::vector<std::string>* gWalked = nullptr;
// nftw hands its callback no pointer of the caller's, so the list and the root's length pass
// through globals. TreeBelow sets both before each walk; two walks must not overlap.
size_t gRootLength = 0;
int Collect(const char* path, const struct stat*, int, struct FTW*) {
  // The root has exactly gRootLength characters and is skipped. With root "/m", the path "/m/a/b"
  // is cut after three characters and kept as "a/b", so the root must come without a trailing
  // slash.
  if (strlen(path) > gRootLength) gWalked->push_back(path + gRootLength + 1);
  return 0;
}
std::set<std::string> TreeBelow(const std::string& root) {
  std::vector<std::string> walked;
  gWalked = &walked;
  gRootLength = root.size();
  // FTW_PHYS reports links instead of following them, and FTW_MOUNT keeps the walk on the root's
  // own file system.
  nftw(root.c_str(), Collect, 16, FTW_PHYS | FTW_MOUNT);
  return std::set<std::string>(walked.begin(), walked.end());
}

// The temporary stream is closed at the end of its statement, so the data is out before the mode
// is set. The chmod is needed because the umask trims the mode of a newly created file.
void Write(const std::string& path, const std::string& data, mode_t mode = 0644) {
  std::ofstream(path, std::ios::binary) << data;
  chmod(path.c_str(), mode);
}

// The modification time is set 5 seconds and 1 nanosecond after the access time, so a copy that
// mixes the two up is noticed. A link gets the times itself, not its target. The nanoseconds must
// stay below 999999999 for the added one to be valid.
void SetNanoTimes(const std::string& path, time_t seconds, long nanoseconds) {
  struct timespec times[2] = {{seconds, nanoseconds}, {seconds + 5, nanoseconds + 1}};
  utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

// A copier that fails on the entries named so, the way a real one reports a
// broken link or a source it cannot open.
class FailingBacker : public DuplicateBacker {
 public:
  FailingBacker(BVolume* destination, std::map<std::string, status_t> failing)
      : DuplicateBacker(destination, false), failing_(std::move(failing)) {}
  // Matches on the leaf name alone, so an entry of that name fails in whichever folder it lies.
  // The flags are set before returning, because the caller learns from them what kind of failure
  // it was; other entries go through the real copier.
  status_t BackupFile(BEntry* entry) override {
    char name[B_FILE_NAME_LENGTH];
    if (entry->GetName(name) == B_OK && failing_.count(name) > 0) {
      brokenLink = failing_[name] == B_ENTRY_NOT_FOUND;
      sourceFailed = true;
      return failing_[name];
    }
    return DuplicateBacker::BackupFile(entry);
  }

 private:
  std::map<std::string, status_t> failing_;
};

class VolumeCopyJobTest : public JobFixture {
 protected:
  void SetUp() override {
    JobFixture::SetUp();
    source_ = std::make_unique<MountedImage>(Temp() + "/src.img", Temp() + "/src", 80, 4096);
    // A skip in SetUp also skips the test body, so tests may rely on both images being mounted. If
    // the first one fails, destination_ stays null and TearDown's reset does nothing to it.
    if (!source_->Mounted()) GTEST_SKIP() << source_->Reason();
    destination_ = std::make_unique<MountedImage>(Temp() + "/dst.img", Temp() + "/dst", 80, 4096);
    if (!destination_->Mounted()) GTEST_SKIP() << destination_->Reason();
    // No swap file is active unless a test says so.
    Write(Temp() + "/swaps", "Filename\tType\tSize\tUsed\tPriority\n");
  }
  void TearDown() override {
    // Both images lie under Temp(), so they are released before the base fixture takes down its
    // part.
    destination_.reset();
    source_.reset();
    JobFixture::TearDown();
  }

  // The volume's root comes back without a trailing slash, as TreeBelow needs it.
  std::string Src(const std::string& relative = "") const {
    return source_->MountPoint() + (relative.empty() ? "" : "/" + relative);
  }
  std::string Dst(const std::string& relative = "") const {
    return destination_->MountPoint() + (relative.empty() ? "" : "/" + relative);
  }

  std::unique_ptr<VolumeCopyJob> MakeJob(RecordingHost* host, bool verify) {
    auto job =
        std::make_unique<VolumeCopyJob>(host, new BVolume(source_->Device()),
                                        new BVolume(destination_->Device()), verify, Src(), Dst());
    job->SetSwapsPath(Temp() + "/swaps");
    return job;
  }

  // The entries the copy handles, below the source root, in walk order.
  void WriteSmallTree() {
    mkdir(Src("a").c_str(), 0755);
    Write(Src("a/one"), "1");
    Write(Src("a/two"), "22");
    Write(Src("three"), "333");
  }

  std::unique_ptr<MountedImage> source_;
  std::unique_ptr<MountedImage> destination_;
};

TEST_F(VolumeCopyJobTest, CopiesAWholeVolumeThatComparesEqualIndependently) {
  mkdir(Src("docs").c_str(), 0750);
  mkdir(Src("docs/deep").c_str(), 0700);
  mkdir(Src("shared").c_str(), 01777);
  mkdir(Src("var").c_str(), 0755);
  Write(Src("docs/text"), "some text", 0640);
  Write(Src("docs/deep/noise"), std::string(200000, 'n'), 0600);
  Write(Src("setuid"), "#!/bin/sh\n", 04755);
  Write(Src("var/swap"), "a file named swap, not an active swap file");
  Write(Src("active-swap"), "listed in the swaps file");
  // The file is listed by its full path, and only that one is to be left out; "var/swap" shows
  // that the name alone must not exclude a file.
  Write(Temp() + "/swaps",
        "Filename\tType\tSize\tUsed\tPriority\n" + Src("active-swap") + "\tfile\t1024\t0\t-2\n");
  symlink(Src("docs/text").c_str(), Src("absolute").c_str());
  symlink("../text", Src("docs/deep/up").c_str());
  symlink("text", Src("docs/relative").c_str());
  symlink("/etc/hostname", Src("other-volume").c_str());
  symlink(Src("gone").c_str(), Src("dangling").c_str());
  link(Src("docs/text").c_str(), Src("hard").c_str());
  link(Src("docs/text").c_str(), Src("shared/hard2").c_str());
  mkfifo(Src("fifo").c_str(), 0620);
  int fd = open(Src("sparse").c_str(), O_CREAT | O_WRONLY, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(pwrite(fd, "head", 4, 0), 4);
  // Leaves a hole of almost 50 MiB between the two words; the file's size is 52428804 bytes while
  // it takes up little room.
  ASSERT_EQ(pwrite(fd, "tail", 4, 50 << 20), 4);
  close(fd);
  BNode typed(Src("docs/text").c_str());
  int32 number = 42;
  ASSERT_EQ(typed.WriteAttr("count", B_INT32_TYPE, 0, &number, sizeof(number)), 4);
  ASSERT_EQ(typed.WriteAttr("BEOS:TYPE", B_MIME_STRING_TYPE, 0, "text/plain", 11), 11);
  // The value holds a byte that is not valid text and a zero byte, so it survives only if the copy
  // goes by length and not by string end.
  ASSERT_EQ(lsetxattr(Src("docs/text").c_str(), "user.foreign", "\xff\x00raw", 5, 0), 0);
  ASSERT_EQ(lsetxattr(Src("docs").c_str(), "user.folder", "note", 4, 0), 0);
  ASSERT_EQ(lsetxattr(Src("docs/deep/noise").c_str(), "trusted.kept", "t", 1, 0), 0);
  lchown(Src("docs/text").c_str(), 1234, 5678);
  lchown(Src("absolute").c_str(), 4321, 8765);
  chown(Src("docs/deep").c_str(), 99, 98);
  chmod(Src("setuid").c_str(), 04755);
  // Times come after all other changes, since making an entry moves its folder's modification
  // time. Each path gets its own nanoseconds: the first 8919, the next 16838. Names sharing an
  // inode end up with the times set last.
  long nanoseconds = 1000;
  for (const std::string& path : TreeBelow(Src())) {
    if (path.rfind("lost+found", 0) == 0) continue;
    SetNanoTimes(Src(path), 1700000000, nanoseconds += 7919);
  }

  RecordingHost host;
  auto job = MakeJob(&host, true);
  EXPECT_EQ(host.Run(*job), Job::Outcome::kCompleted);
  EXPECT_EQ(job->ItemErrors(), 0);
  for (const RecordedAlert& alert : host.Alerts()) ADD_FAILURE() << alert.text;

  std::set<std::string> expected = TreeBelow(Src());
  expected.erase("active-swap");
  EXPECT_EQ(TreeBelow(Dst()), expected);
  std::map<ino_t, std::set<std::string>> sourceGroups;
  std::map<ino_t, std::set<std::string>> copyGroups;
  for (const std::string& path : expected) {
    SCOPED_TRACE(path);
    NodeFacts source = FactsOf(Src(path));
    NodeFacts copy = FactsOf(Dst(path));
    EXPECT_EQ(copy.mode, source.mode);
    EXPECT_EQ(copy.uid, source.uid);
    EXPECT_EQ(copy.gid, source.gid);
    EXPECT_EQ(copy.mtime.tv_sec, source.mtime.tv_sec);
    EXPECT_EQ(copy.mtime.tv_nsec, source.mtime.tv_nsec);
    // A link's size is the length of its text, which the copy may change: "text" has 4 bytes,
    // "./text" has 6.
    if (!S_ISLNK(source.mode)) {
      EXPECT_EQ(copy.size, source.size);
    }
    EXPECT_EQ(copy.data, source.data);
    EXPECT_EQ(copy.xattrs, source.xattrs);
    // Blocks are units of 512 bytes, so the copy may use 8 KiB more than its source. Writing out
    // the hole of "sparse" would add about 102400 blocks and fail here.
    EXPECT_LE(copy.blocks, source.blocks + 16);
    if (path != "absolute" && path != "docs/relative" && path != "dangling") {
      EXPECT_EQ(copy.linkText, source.linkText);
    }
    // Inode numbers differ between the volumes, so hard links are compared as groups of paths that
    // share an inode, and the numbers themselves are dropped below.
    if (S_ISREG(source.mode)) {
      sourceGroups[source.inode].insert(path);
      copyGroups[copy.inode].insert(path);
    }
  }
  // An absolute link into the source volume must point to the same place on the copy, even when
  // its target does not exist, and a bare name gains "./". Links such as "../text" and
  // "/etc/hostname" keep their text, as the loop above checked.
  EXPECT_EQ(FactsOf(Dst("absolute")).linkText, Dst("docs/text"));
  EXPECT_EQ(FactsOf(Dst("docs/relative")).linkText, "./text");
  EXPECT_EQ(FactsOf(Dst("dangling")).linkText, Dst("gone"));
  std::set<std::set<std::string>> sourceSets;
  std::set<std::set<std::string>> copySets;
  for (auto& group : sourceGroups) sourceSets.insert(group.second);
  for (auto& group : copyGroups) copySets.insert(group.second);
  EXPECT_EQ(copySets, sourceSets);
  EXPECT_EQ(copySets.count({"docs/text", "hard", "shared/hard2"}), 1u);
}

TEST_F(VolumeCopyJobTest, VerifiesInCopyOrderAndPlaysTheSound) {
  WriteSmallTree();
  Write(SettingsFolder() + "/copy complete", "not really a sound");
  RecordingHost host;
  auto job = MakeJob(&host, true);
  EXPECT_EQ(host.Run(*job), Job::Outcome::kCompleted);
  std::vector<std::string> names = host.History(JobLine::kNames);
  ASSERT_FALSE(names.empty());
  EXPECT_EQ(names.front(), TextOf(kTextStarting));
  names.erase(names.begin());
  // After the starting line, each entry is named once while copied and once while verified, so n
  // entries leave 2n lines. An odd count would make the halves below meaningless.
  ASSERT_EQ(names.size() % 2, 0u);
  std::vector<std::string> copied(names.begin(), names.begin() + names.size() / 2);
  std::vector<std::string> verified(names.begin() + names.size() / 2, names.end());
  EXPECT_EQ(verified, copied);
  EXPECT_NE(std::find(copied.begin(), copied.end(), Src("a/two")), copied.end());
  EXPECT_EQ(host.History(JobLine::kOperation),
            std::vector<std::string>{TextOf(kTextCurrentlyVerifying)});
  EXPECT_EQ(host.Sounds(), std::vector<std::string>{SettingsFolder() + "/copy complete"});
}

TEST_F(VolumeCopyJobTest, AVerifyFailureNamesTheFile) {
  WriteSmallTree();
  RecordingHost host;
  auto job = MakeJob(&host, true);
  // The operation line changes only when verifying begins, which makes it the moment between the
  // two passes.
  host.onLine = [this](RecordingHost&, JobLine line, const std::string&) {
    // Once copying is over, the copy of one file changes behind the job's back.
    if (line == JobLine::kOperation) lsetxattr(Dst("three").c_str(), "user.late", "x", 1, 0);
  };
  // Set before the run, so the copy first receives "y" and the hook then turns it into "x". Name
  // and length stay equal, so only a comparison of the attribute's bytes can find the difference.
  lsetxattr(Src("three").c_str(), "user.late", "y", 1, 0);
  EXPECT_EQ(host.Run(*job), Job::Outcome::kCompleted);
  EXPECT_EQ(job->ItemErrors(), 1);
  ASSERT_EQ(
      CountAlerts(host.Alerts(), FillText(TextOf(kTextVerifyError).c_str(), Src("three").c_str())),
      1);
  EXPECT_EQ(host.Alerts()[0].title, "Error:");
}

TEST_F(VolumeCopyJobTest, EntriesThatCannotBeCopiedAreNamedAndTheCopyGoesOn) {
  WriteSmallTree();
  symlink("nowhere", Src("broken").c_str());
  Write(Src("unreadable"), "x");
  RecordingHost host;
  auto job = MakeJob(&host, false);
  job->SetBackerMaker([](BVolume* destination) -> std::unique_ptr<DuplicateBacker> {
    return std::make_unique<FailingBacker>(
        destination, std::map<std::string, status_t>{{"broken", B_ENTRY_NOT_FOUND},
                                                     {"unreadable", B_PERMISSION_DENIED}});
  });
  EXPECT_EQ(host.Run(*job), Job::Outcome::kCompleted);
  EXPECT_EQ(job->ItemErrors(), 2);
  struct Expected {
    std::string text;
  } expected[] = {
      {FillText(TextOf(kTextBrokenLink).c_str(), Src("broken").c_str())},
      {TextOf(kTextDuplicateError) + ": " + Src("broken") + " (" +
       status_string(B_ENTRY_NOT_FOUND) + ")"},
      {TextOf(kTextDuplicateError) + ": " + Src("unreadable") + " (" +
       status_string(B_PERMISSION_DENIED) + ")"},
  };
  for (const Expected& alert : expected) {
    EXPECT_EQ(CountAlerts(host.Alerts(), alert.text), 1) << alert.text;
  }
  // Two failed entries make three alerts, because the broken link brings a warning besides its
  // error.
  EXPECT_EQ(host.Alerts().size(), 3u);
  // The broken-link warning comes right before the link's own error.
  std::vector<RecordedAlert> alerts = host.Alerts();
  auto warning = std::find_if(alerts.begin(), alerts.end(), [&](const RecordedAlert& alert) {
    return alert.text == expected[0].text;
  });
  ASSERT_NE(warning, alerts.end());
  ASSERT_NE(warning + 1, alerts.end());
  EXPECT_EQ((warning + 1)->text, expected[1].text);
  EXPECT_EQ(JobFixture::ReadFile(Dst("a/two")), "22");
  EXPECT_EQ(JobFixture::ReadFile(Dst("three")), "333");
}

TEST_F(VolumeCopyJobTest, CancelKeepsWhatWasCopiedAndPlaysNoSound) {
  WriteSmallTree();
  Write(SettingsFolder() + "/copy complete", "not really a sound");
  RecordingHost host;
  auto job = MakeJob(&host, true);
  // The folder's entries come after those of the root. Cancelled while the
  // first of them is in hand, that one is still copied, the next is not.
  int seen = 0;
  host.onLine = [&](RecordingHost& self, JobLine line, const std::string& text) {
    // The counter moves only when the text matches, so cancel is pressed once, at whichever of the
    // two files the walk reaches first. Their order in the folder is not assumed.
    if (line == JobLine::kNames && (text == Src("a/one") || text == Src("a/two")) && ++seen == 1)
      self.PressCancel();
  };
  EXPECT_EQ(host.Run(*job), Job::Outcome::kCanceled);
  EXPECT_TRUE(host.Sounds().empty());
  EXPECT_EQ(JobFixture::ReadFile(Dst("three")), "333");
  // access gives 0 for a file that exists and -1 for one that does not, so a sum of -1 means
  // exactly one of the two was copied.
  EXPECT_EQ(access(Dst("a/one").c_str(), F_OK) + access(Dst("a/two").c_str(), F_OK), -1);
  EXPECT_TRUE(host.History(JobLine::kOperation).empty());
}

TEST_F(VolumeCopyJobTest, VolumesThatCannotServeEndTheCopyBeforeAnythingIsWritten) {
  WriteSmallTree();
  struct Case {
    const char* name;
    bool sameVolume;
    bool unmountDestination;
    std::string alert;
  } cases[] = {
      {"the same volume twice", true, false, TextOf(kTextSameVolumes)},
      {"a destination no longer mounted", false, true,
       FillText(TextOf(kTextVolumeMissing).c_str(), (Temp() + "/dst").c_str())},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dev_t destination = c.sameVolume ? source_->Device() : destination_->Device();
    // Made while the image is still mounted, so in the second case the job holds a volume that has
    // since gone away.
    auto volume = new BVolume(destination);
    if (c.unmountDestination) {
      ASSERT_EQ(unmount_when_free(Dst().c_str()), B_OK);
    }
    RecordingHost host;
    // Src() and Dst() are different paths even in the first case, so the refusal has to come from
    // comparing the volumes.
    VolumeCopyJob job(&host, new BVolume(source_->Device()), volume, false, Src(), Dst());
    EXPECT_EQ(host.Run(job), Job::Outcome::kFailed);
    EXPECT_EQ(CountAlerts(host.Alerts(), c.alert), 1);
    EXPECT_EQ(host.Alerts().size(), 1u);
    EXPECT_TRUE(TreeBelow(Dst()).count("three") == 0);
    EXPECT_EQ(host.History(JobLine::kNames).size(), 0u);
  }
}

TEST_F(VolumeCopyJobTest, ASecondCopyWhileOneRunsIsRefused) {
  WriteSmallTree();
  RecordingHost first;
  auto running = MakeJob(&first, false);
  RecordingHost second;
  // Starts as a value the check below does not accept, so the test fails if the hook never gets to
  // run the second job.
  Job::Outcome secondOutcome = Job::Outcome::kRunning;
  first.onLine = [&](RecordingHost&, JobLine line, const std::string& text) {
    // The first copy holds the process's copy from its first line on.
    if (line != JobLine::kNames || text != TextOf(kTextStarting)) return;
    EXPECT_TRUE(VolumeCopyJob::CopyRunning());
    auto refused = MakeJob(&second, false);
    secondOutcome = second.Run(*refused);
  };
  EXPECT_EQ(first.Run(*running), Job::Outcome::kCompleted);
  EXPECT_EQ(secondOutcome, Job::Outcome::kFailed);
  ASSERT_EQ(second.Alerts().size(), 1u);
  EXPECT_EQ(second.Alerts()[0].text, VolumeCopyJob::kCopyRunningText);
  EXPECT_TRUE(second.History(JobLine::kNames).empty());
  // The first job object still exists here, so the hold ends with the run and not with the object.
  EXPECT_FALSE(VolumeCopyJob::CopyRunning());
  EXPECT_EQ(JobFixture::ReadFile(Dst("three")), "333");
}

}  // namespace
