// The marks of unfinished runs: kept on disk from Mark to Unmark, and the
// lock that tells a run still going from one that was killed.
#include "store/UnfinishedEvents.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "store/RecordTestSupport_testutil.h"

namespace {

using UnfinishedEventsTest = RecordTest;

GBackupEvent EventAt(const char* name, off_t offset) {
  GBackupEvent event;
  event.SetFileListName(name);
  event.backupTime = 952437909;
  event.position.offset = offset;
  return event;
}

std::vector<std::string> Names(UnfinishedEvents& marks) {
  std::vector<GBackupEvent> events;
  EXPECT_EQ(marks.List(&events), B_OK);
  std::vector<std::string> names;
  for (const GBackupEvent& event : events) names.push_back(event.fileListName);
  return names;
}

TEST_F(UnfinishedEventsTest, MarksAreKeptUntilTakenAway) {
  UnfinishedEvents marks("Home");
  EXPECT_EQ(marks.Name(), "Home unfinished.db");
  // Nothing marked yet, and the lock's empty file reads as no marks.
  EXPECT_EQ(Names(marks), std::vector<std::string>{});
  ASSERT_EQ(marks.HoldShared(), B_OK);
  EXPECT_EQ(std::filesystem::file_size(PathOf("Home unfinished.db")), 0u);
  EXPECT_EQ(Names(marks), std::vector<std::string>{});

  ASSERT_EQ(marks.Mark(EventAt("Home 3-7-2000:14:05:09.db", 4096)), B_OK);
  ASSERT_EQ(marks.Mark(EventAt("Home 3-7-2000:14:05:10.db", 8192)), B_OK);
  UnfinishedEvents again("Home");
  std::vector<GBackupEvent> events;
  ASSERT_EQ(again.List(&events), B_OK);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1].position.offset, 8192);
  EXPECT_EQ(events[1].backupTime, 952437909);

  ASSERT_EQ(marks.Unmark("Home 3-7-2000:14:05:09.db"), B_OK);
  ASSERT_EQ(marks.Unmark("Home 3-7-2000:14:05:09.db"), B_OK);  // gone already
  EXPECT_EQ(Names(again), std::vector<std::string>{"Home 3-7-2000:14:05:10.db"});
  // Another catalog's marks are its own.
  UnfinishedEvents work("Work");
  EXPECT_EQ(Names(work), std::vector<std::string>{});
}

// A run holds the lock shared: nobody else holds it alone, another run
// shares it, and once the run's holder is gone (a process killed with it),
// the lock can be held alone.
TEST_F(UnfinishedEventsTest, ALockHeldByARunKeepsRepairsOut) {
  UnfinishedEvents run("Home");
  ASSERT_EQ(run.HoldShared(), B_OK);
  UnfinishedEvents otherRun("Home");
  EXPECT_EQ(otherRun.HoldShared(), B_OK);
  UnfinishedEvents repair("Home");
  EXPECT_EQ(repair.TryHoldAlone(), B_BUSY);
  run.Release();
  EXPECT_EQ(repair.TryHoldAlone(), B_BUSY);
  otherRun.Release();
  EXPECT_EQ(repair.TryHoldAlone(), B_OK);
  // Held alone, it keeps runs waiting; shared again, it lets them in.
  ASSERT_EQ(repair.HoldShared(), B_OK);
  EXPECT_EQ(run.HoldShared(), B_OK);
  run.Release();
  repair.Release();

  // A process that holds it and is killed leaves it free.
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t child = fork();
  if (child == 0) {
    UnfinishedEvents held("Home");
    char done = held.HoldShared() == B_OK ? 'y' : 'n';
    if (write(ready[1], &done, 1) != 1) _exit(1);
    pause();
    _exit(0);
  }
  char answer = 0;
  ASSERT_EQ(read(ready[0], &answer, 1), 1);
  EXPECT_EQ(answer, 'y');
  EXPECT_EQ(repair.TryHoldAlone(), B_BUSY);
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  EXPECT_EQ(repair.TryHoldAlone(), B_OK);
  close(ready[0]);
  close(ready[1]);
}

}  // namespace
