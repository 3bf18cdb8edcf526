// The facts a backup run stores beside its event: its kind, how it ended and
// counts that agree with its file list; and the counts the next run expects.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "jobs/BackupJob.h"
#include "jobs/JobTestSupport_testutil.h"
#include "platform/Errors.h"
#include "store/DatabaseNames.h"
#include "store/RunFacts.h"

namespace {

// Runs one catalog three times on a fake clock and checks the facts loaded for each event against
// its file list and the backup file's size. The runs share one medium and build on each other: the
// first is expected to be full, the later two incremental. A second test pins the stored byte form
// without running a job.
class BackupJobFactsTest : public JobFixture {};

TEST_F(BackupJobFactsTest, EveryRunKeepsFactsThatMatchItsFileList) {
  FakeJobClock* clock = UseFakeClock();
  int32 start = clock->Now();
  for (int i = 0; i < 6; i++)
    WriteFile("f" + std::to_string(i), std::string(1000 * (i + 1), 'x'), start - 100);
  AddTreeCatalog("Home", false);
  struct Case {
    const char* what;
    bool cancel;
    uint8 kind;
    uint8 ending;
  } cases[] = {
      {"first run", false, RunFacts::kFull, RunFacts::kFinished},
      {"incremental run", false, RunFacts::kIncremental, RunFacts::kFinished},
      {"cancelled run", true, RunFacts::kIncremental, RunFacts::kCanceled},
  };
  int32 now = start;
  for (const Case& c : cases) {
    now += 10;
    clock->Set(now);
    // Dated between the previous run and this one: the first run is at start + 10, so the second,
    // at start + 20, finds files from start + 15.
    WriteFile("new " + std::to_string(now), "changed", now - 5);
    WriteFile("newer " + std::to_string(now), "changed too", now - 5);
    BackupRun run = RunBackup("Home", false, [&](BackupJob&, RecordingHost& host) {
      if (!c.cancel) return;
      host.onLine = [this](RecordingHost& self, JobLine line, const std::string& text) {
        // The slash limits the match to entries below the tree, so the cancel comes once the run
        // has reached a file.
        if (line == JobLine::kNames && text.rfind(Tree() + "/", 0) == 0) self.PressCancel();
      };
    });
    char event[256];
    // Built from the time the job really took, which may differ from the clock's if that second
    // was already used.
    ASSERT_EQ(MakeFilesName(event, "Home", run.backupTime), B_OK);
    RunFacts facts;
    ASSERT_EQ(RunFacts::Load("Home", event, &facts), B_OK) << c.what;
    EXPECT_EQ(facts.kind, c.kind) << c.what;
    EXPECT_EQ(facts.ending, c.ending) << c.what;
    EXPECT_EQ(facts.files, (int64)FileList(event).size()) << c.what;
    EXPECT_GT(facts.bytes, 0) << c.what;
    // The whole file counts here, earlier runs' sets included, unlike the run's own bytes.
    EXPECT_EQ(facts.mediumSize, (int64)ReadFile(MediaPath("disk.tbk")).size()) << c.what;
    EXPECT_EQ(facts.errors, 0) << c.what;
  }
  // A run with nothing of its own has no facts.
  RunFacts none;
  EXPECT_EQ(RunFacts::Load("Home", "Home 1-1-2001:0:00:00.db", &none), B_ENTRY_NOT_FOUND);
}

TEST(RunFactsTest, FortyEightLittleEndianBytesAndOnlyThose) {
  RunFacts facts;
  facts.kind = RunFacts::kFull;
  facts.ending = RunFacts::kCanceled;
  // Unequal bytes expose a wrong order: 0x0102 must be stored as 02 01 from offset 8.
  facts.files = 0x0102;
  facts.bytes = 0x0304050607LL;
  facts.mediumSize = 9;
  facts.warnings = 2;
  facts.errors = 3;
  facts.elapsed = 0x0100;
  uint8 bytes[RunFacts::kFlatSize];
  facts.Flatten(bytes);
  const uint8 expected[RunFacts::kFlatSize] = {
      1, 0, 0, 0, 1, 1, 0, 0, 0x02, 0x01, 0, 0, 0, 0, 0, 0, 0x07, 0x06, 0x05, 0x04, 0x03, 0, 0, 0,
      9, 0, 0, 0, 0, 0, 0, 0, 2,    0,    0, 0, 3, 0, 0, 0, 0,    1,    0,    0,    0,    0, 0, 0};
  // Copied into vectors because comparing the arrays themselves would compare addresses.
  EXPECT_EQ(std::vector<uint8>(bytes, bytes + sizeof(bytes)),
            std::vector<uint8>(expected, expected + sizeof(expected)));
  RunFacts back;
  ASSERT_EQ(RunFacts::Unflatten(bytes, sizeof(bytes), &back), B_OK);
  EXPECT_EQ(back.bytes, facts.bytes);
  EXPECT_EQ(back.elapsed, facts.elapsed);
  EXPECT_EQ(RunFacts::Unflatten(bytes, sizeof(bytes) - 1, &back), B_BAD_DATA);
  // The length is right again, so only this byte can cause the refusal.
  bytes[0] = 2;  // a version this program does not know
  EXPECT_EQ(RunFacts::Unflatten(bytes, sizeof(bytes), &back), B_BAD_DATA);
}

}  // namespace
