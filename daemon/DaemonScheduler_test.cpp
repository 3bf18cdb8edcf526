#include "daemon/DaemonScheduler.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

time_t gNow = 0;
time_t FixedClock() { return gNow; }

struct Schedule : DaemonScheduler::ScheduleSource {
  status_t whenStatus = B_OK;
  int32 when = 0;
  status_t automaticallyStatus = B_OK;
  int32 automatically = 1;

  status_t GetWhen(int32* value) override {
    if (whenStatus == B_OK) *value = when;
    return whenStatus;
  }
  status_t GetAutomatically(int32* value) override {
    if (automaticallyStatus == B_OK) *value = automatically;
    return automaticallyStatus;
  }
};

struct Backups {
  std::mutex lock;
  std::condition_variable changed;
  int started = 0;
  int finished = 0;
  bool hold = false;

  static void Start(void* cookie) {
    Backups* self = static_cast<Backups*>(cookie);
    std::unique_lock<std::mutex> guard(self->lock);
    self->started++;
    self->changed.notify_all();
    self->changed.wait(guard, [self] { return !self->hold; });
    self->finished++;
    self->changed.notify_all();
  }
  void WaitForStarts(int count) {
    std::unique_lock<std::mutex> guard(lock);
    changed.wait(guard, [&] { return started >= count; });
  }
  void WaitForFinishes(int count) {
    std::unique_lock<std::mutex> guard(lock);
    changed.wait(guard, [&] { return finished >= count; });
  }
  // The same with a guard against a run that never comes.
  bool WaitForFinishes(int count, std::chrono::seconds guardTime) {
    std::unique_lock<std::mutex> guard(lock);
    return changed.wait_for(guard, guardTime, [&] { return finished >= count; });
  }
  void Release() {
    std::lock_guard<std::mutex> guard(lock);
    hold = false;
    changed.notify_all();
  }
};

constexpr int32 kEveryDay = 0x7f << 16;

class DaemonSchedulerTest : public testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "UTC0", 1);
    tzset();
    char pattern[] = "/tmp/scheduler-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
    log_.SetFolder(folder_);
    gNow = time(nullptr);
    scheduler_.SetClock(FixedClock);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  // The schedule of the present minute, on every day or only on the day
  // `daysAhead` after today.
  static int32 PresentMinute(int32 days = kEveryDay) {
    struct tm local;
    localtime_r(&gNow, &local);
    return days | (local.tm_hour << 8) | local.tm_min;
  }
  static int32 PresentMinuteOnly(int daysAhead) {
    struct tm local;
    localtime_r(&gNow, &local);
    int32 day = (local.tm_wday + daysAhead) % 7;
    return PresentMinute(1 << (22 - day));
  }

  std::string Log() const {
    std::ifstream in(log_.Path());
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  std::string folder_;
  DaemonLog log_;
  Schedule schedule_;
  Backups backups_;
  DaemonScheduler scheduler_{&schedule_, &log_, Backups::Start, &backups_};
};

TEST_F(DaemonSchedulerTest, NoThreadWithoutAUsableSchedule) {
  struct NoThreadCase {
    const char* what;
    status_t automaticallyStatus;
    int32 automatically;
    status_t whenStatus;
    int32 when;
    const char* logLine;  // nullptr: nothing logged
  };
  const NoThreadCase cases[] = {
      {"switched off", B_OK, 0, B_OK, PresentMinute(), nullptr},
      {"switch missing", B_NAME_NOT_FOUND, 1, B_OK, PresentMinute(), nullptr},
      {"time missing", B_OK, 1, B_NAME_NOT_FOUND, 0, "There was a problem getting the backup time"},
      {"no days", B_OK, 1, B_OK, PresentMinute(0), "There are no days set in the backup time"},
  };
  for (const NoThreadCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(log_.Path());
    schedule_.automaticallyStatus = c.automaticallyStatus;
    schedule_.automatically = c.automatically;
    schedule_.whenStatus = c.whenStatus;
    schedule_.when = c.when;
    scheduler_.StartWaitingThread();
    EXPECT_FALSE(scheduler_.IsWaiting());
    if (c.logLine == nullptr)
      EXPECT_EQ(Log(), "");
    else
      EXPECT_NE(Log().find(std::string("\n\n") + c.logLine + "\n\n"), std::string::npos);
  }
  EXPECT_EQ(backups_.started, 0);
}

TEST_F(DaemonSchedulerTest, PresentMinuteStartsOneBackupAtOnce) {
  schedule_.when = PresentMinute();
  scheduler_.StartWaitingThread();
  backups_.WaitForFinishes(1);
  EXPECT_EQ(scheduler_.Wait(), 0);
  EXPECT_FALSE(scheduler_.IsWaiting());
  EXPECT_EQ(backups_.started, 1);
}

TEST_F(DaemonSchedulerTest, ChangesOfTheStoreReplaceTheWaitingThread) {
  schedule_.when = PresentMinuteOnly(1);
  scheduler_.StartWaitingThread();
  EXPECT_TRUE(scheduler_.IsWaiting());
  EXPECT_EQ(scheduler_.Wait(), (24 * 3600 - gNow % 60) * 1000000LL);

  // Switched off: the asleep thread is stopped and none started.
  schedule_.automatically = 0;
  scheduler_.StartWaitingThread();
  EXPECT_FALSE(scheduler_.IsWaiting());

  // Switched on again: a fresh wait from the present.
  schedule_.automatically = 1;
  schedule_.when = PresentMinuteOnly(2);
  scheduler_.StartWaitingThread();
  EXPECT_TRUE(scheduler_.IsWaiting());
  EXPECT_EQ(scheduler_.Wait(), (2 * 24 * 3600 - gNow % 60) * 1000000LL);
  scheduler_.StopWaitingThread();
  EXPECT_FALSE(scheduler_.IsWaiting());
  EXPECT_EQ(backups_.started, 0);
}

TEST_F(DaemonSchedulerTest, ThreadStartingABackupIsLeftToFinish) {
  backups_.hold = true;
  schedule_.when = PresentMinute();
  scheduler_.StartWaitingThread();
  backups_.WaitForStarts(1);

  // A change of the store while the backup is being started.
  schedule_.when = PresentMinuteOnly(1);
  scheduler_.StartWaitingThread();
  EXPECT_TRUE(scheduler_.IsWaiting());
  EXPECT_EQ(backups_.finished, 0);

  backups_.Release();
  backups_.WaitForFinishes(1);
  EXPECT_EQ(backups_.started, 1);
}

TEST_F(DaemonSchedulerTest, RescheduleLeavesARunAloneUntilTheNextStart) {
  backups_.hold = true;
  schedule_.when = PresentMinute();
  scheduler_.StartWaitingThread();
  backups_.WaitForStarts(1);

  // Changes of the store while the backup is being started, and after:
  // replacing the thread would start a second backup in the same minute.
  scheduler_.Reschedule();
  EXPECT_FALSE(scheduler_.IsWaiting());
  backups_.Release();
  backups_.WaitForFinishes(1);
  scheduler_.Reschedule();
  EXPECT_FALSE(scheduler_.IsWaiting());

  // The next start (after the run's pause) arms the next run; from then on
  // a change computes a fresh wait again.
  schedule_.when = PresentMinuteOnly(1);
  scheduler_.StartWaitingThread();
  EXPECT_TRUE(scheduler_.IsWaiting());
  schedule_.when = PresentMinuteOnly(2);
  scheduler_.Reschedule();
  EXPECT_TRUE(scheduler_.IsWaiting());
  EXPECT_EQ(scheduler_.Wait(), (2 * 24 * 3600 - gNow % 60) * 1000000LL);
  EXPECT_EQ(backups_.started, 1);
}

TEST_F(DaemonSchedulerTest, ShiftedClockMovesTheScheduleNotTheDeadline) {
  // The shifted present is the last second before a minute an hour from
  // now; the run of that minute is due one real second later.
  int64 shift = 3600 + 59 - gNow % 60;
  time_t due = gNow + shift + 1;
  struct tm local;
  localtime_r(&due, &local);
  schedule_.when = kEveryDay | (local.tm_hour << 8) | local.tm_min;
  scheduler_.SetClockShift(shift);
  scheduler_.StartWaitingThread();
  EXPECT_EQ(scheduler_.Wait(), 1000000);
  // A deadline on the shifted clock would lie an hour ahead.
  EXPECT_TRUE(backups_.WaitForFinishes(1, std::chrono::seconds(30)));
}

}  // namespace
