/*
 * Drives the roster and messengers against a real second process, and against an application
 * object inside the test program. The launched application gets its signature and the path of its
 * record file through the environment and notes there each message it handles. Tests then compare
 * that record, so the order of sends matters. The in-process tests instead read fields that the
 * handler fills on its own thread, guarded by a mutex and a condition variable.
 */
#include "platform/Roster.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>

#include "platform/AppSocketPath.h"
#include "platform/Application.h"
#include "platform/Message.h"
#include "platform/Messenger.h"
#include "platform/ProgramLauncher.h"
#include "platform/RuntimeDirectory_testutil.h"

namespace {

const char* const kSignature = "application/x-vnd.Tandro-RosterTest";

// Runs the small test application under kSignature; what it handled lands
// in a file of the private runtime folder.
class RosterTest : public testing::Test {
 protected:
  void SetUp() override {
    // A launched program inherits the environment, so both variables must be set before Launch is
    // called.
    setenv("TANDRO_TEST_SIGNATURE", kSignature, 1);
    setenv("TANDRO_TEST_RECEIVED", Received().c_str(), 1);
    ASSERT_EQ(set_program_for_signature(kSignature, "ipc_test_app"), B_OK);
  }
  void TearDown() override {
    // Passing a reply makes the send wait, so an application that a test left running gets its
    // quit request handled before the runtime folder is deleted.
    if (be_roster->IsRunning(kSignature))
      BMessenger(kSignature).SendMessage(B_QUIT_REQUESTED, &ignored_);
    unsetenv("TANDRO_TEST_SIGNATURE");
    unsetenv("TANDRO_TEST_RECEIVED");
  }

  std::string Received() const { return runtime_.Path() + "/received"; }
  std::string ReceivedLines() const {
    std::ifstream in(Received());
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  // Waits (at most half a minute) for the application to be gone.
  bool WaitUntilGone() const {
    // 3000 rounds of 10 ms make the half minute.
    for (int i = 0; i < 3000 && be_roster->IsRunning(kSignature); i++) usleep(10000);
    return !be_roster->IsRunning(kSignature);
  }

  // As a member it is constructed before SetUp and destroyed after TearDown, so the folder
  // outlasts the quit request sent there.
  ScopedRuntimeDirectory runtime_;
  BMessage ignored_;
};

TEST_F(RosterTest, LaunchedApplicationAnswersMessagesFromThisProgram) {
  EXPECT_FALSE(be_roster->IsRunning(kSignature));
  status_t result = B_OK;
  BMessenger none(kSignature, &result);
  // Nobody serves the signature yet, so the messenger cannot find a target.
  EXPECT_EQ(result, B_BAD_PORT_ID);
  EXPECT_FALSE(none.IsValid());

  BMessage first('frst');
  ASSERT_EQ(be_roster->Launch(kSignature, &first), B_OK);
  EXPECT_TRUE(be_roster->IsRunning(kSignature));

  BMessenger messenger(kSignature, &result);
  ASSERT_EQ(result, B_OK);
  EXPECT_TRUE(messenger.IsValid());
  EXPECT_FALSE(messenger.IsTargetLocal());

  BMessage job('bBkn');
  job.AddString("catalog", "Daily,Weekly");
  job.AddBool("reset", true);
  BMessage reply;
  ASSERT_EQ(messenger.SendMessage(&job, &reply), B_OK);
  EXPECT_EQ(reply.what, 'RPLY');
  std::string catalog;
  bool reset = false;
  EXPECT_EQ(reply.FindString("catalog", &catalog), B_OK);
  EXPECT_EQ(catalog, "Daily,Weekly");
  EXPECT_EQ(reply.FindBool("reset", &reset), B_OK);
  EXPECT_TRUE(reset);

  // Dropped unanswered: the sender is not left waiting.
  ASSERT_EQ(messenger.SendMessage('NORP', &reply), B_OK);
  // The send itself succeeded; that no answer came is told in the what field of the reply.
  EXPECT_EQ(reply.what, B_NO_REPLY);

  // Launching a running application hands it the message only.
  BMessage again('agan');
  EXPECT_EQ(be_roster->Launch(kSignature, &again), B_ALREADY_RUNNING);

  // A quit request is answered when the application has gone.
  ASSERT_EQ(messenger.SendMessage(B_QUIT_REQUESTED, &reply), B_OK);
  EXPECT_EQ(reply.what, B_NO_REPLY);
  EXPECT_TRUE(WaitUntilGone());
  EXPECT_FALSE(messenger.IsValid());
  // The messenger still exists but its target is gone, so sending fails at once and 'late' never
  // reaches the record.
  EXPECT_EQ(messenger.SendMessage('late'), B_BAD_PORT_ID);

  // Each line is a message code and whether it came from outside the application. The message
  // given to Launch comes before any sent later, and 'agan' shows that B_ALREADY_RUNNING still
  // delivers.
  EXPECT_EQ(ReceivedLines(),
            "_RTR local\n"
            "frst remote\n"
            "bBkn remote\n"
            "NORP remote\n"
            "agan remote\n"
            "_QRQ remote\n");
}

TEST_F(RosterTest, SecondStartHandsTheFirstOneARelaunch) {
  ASSERT_EQ(be_roster->Launch(kSignature), B_OK);
  std::string program;
  ASSERT_EQ(find_program("ipc_test_app", &program), B_OK);
  // The quotes keep the shell from splitting a path that contains spaces.
  std::string command = "'" + program + "'";
  // system returns only when the second copy has ended. That copy inherits the same signature from
  // the environment and so meets the first one.
  int status = system(command.c_str());
  // WEXITSTATUS means something only after a normal exit, so this is checked first.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 3);
  // The relaunch came before this message, so it is handled first.
  BMessage reply;
  ASSERT_EQ(BMessenger(kSignature).SendMessage('sync', &reply), B_OK);
  EXPECT_EQ(ReceivedLines(), "_RTR local\n_SRL remote\nsync remote\n");
}

TEST_F(RosterTest, StaleSocketOfAKilledApplication) {
  ASSERT_EQ(be_roster->Launch(kSignature), B_OK);
  // Killed: it cannot remove its socket.
  BMessage reply;
  // The answer proves that the application is up and handling messages before its pid is read.
  ASSERT_EQ(BMessenger(kSignature).SendMessage('sync', &reply), B_OK);
  int pid = 0;
  std::ifstream(Received() + ".pid") >> pid;
  // The pid stays 0 when the file is missing or unreadable, and kill with 0 would hit the test's
  // own process group.
  ASSERT_GT(pid, 0);
  ASSERT_EQ(kill(pid, SIGKILL), 0);
  ASSERT_TRUE(WaitUntilGone());

  std::string path;
  ASSERT_EQ(get_app_socket_path(kSignature, &path), B_OK);
  struct stat leftOver;
  EXPECT_EQ(lstat(path.c_str(), &leftOver), 0);  // the stale socket stays
  EXPECT_FALSE(be_roster->IsRunning(kSignature));
  // The left-over socket file must not keep a new copy from serving the signature.
  ASSERT_EQ(be_roster->Launch(kSignature), B_OK);
  EXPECT_EQ(BMessenger(kSignature).SendMessage('live', &reply), B_OK);
  EXPECT_EQ(reply.what, 'RPLY');
}

TEST_F(RosterTest, UnknownOrMissingProgramsFailToLaunch) {
  // This signature is not in the program table at all; the next one is, but its program is not
  // found.
  EXPECT_EQ(be_roster->Launch("application/x-vnd.Tandro-NoSuchProgram"), B_LAUNCH_FAILED);
  ASSERT_EQ(set_program_for_signature("application/x-vnd.Tandro-Missing", "no-such-program"), B_OK);
  EXPECT_EQ(be_roster->Launch("application/x-vnd.Tandro-Missing"), B_LAUNCH_FAILED);
  // A program that ends without ever serving its signature.
  ASSERT_EQ(set_program_for_signature("application/x-vnd.Tandro-False", "false"), B_OK);
  // The program ends immediately, so Launch gives up when it sees the process gone instead of
  // waiting out the 30 seconds.
  EXPECT_EQ(be_roster->Launch("application/x-vnd.Tandro-False"), B_LAUNCH_FAILED);
}

// An application object in this program: in-process messages are local and
// get no reply unless their sender waits for one.
class RecordingApplication : public BApplication {
 public:
  RecordingApplication() : BApplication("application/x-vnd.Tandro-InProcess") {}
  // Quits while the fields used by the handler still exist; the base class destructor would run
  // only after they are destroyed.
  ~RecordingApplication() override { Quit(); }

  void MessageReceived(BMessage* message) override {
    // The handler and the test run on different threads, so the lock covers all the recorded
    // fields.
    std::lock_guard<std::mutex> guard(lock);
    remote = message->IsSourceRemote();
    replyRequested = message->IsReplyRequested();
    replyStatus = message->SendReply('  OK');
    // Raised last and under the same lock, so whoever sees the new count also sees the values of
    // that message.
    handled++;
    changed.notify_all();
  }
  void WaitForHandled(int count) {
    std::unique_lock<std::mutex> guard(lock);
    // Testing for at least count means that a message handled before the wait began is not missed.
    changed.wait(guard, [&] { return handled >= count; });
  }

  std::mutex lock;
  std::condition_variable changed;
  int handled = 0;
  // These start as the opposite of what the first local message should give, so untouched fields
  // cannot pass for a result.
  bool remote = true;
  bool replyRequested = true;
  status_t replyStatus = B_OK;
};

TEST(InProcessMessagingTest, LocalMessagesAreNotRemote) {
  ScopedRuntimeDirectory runtime;
  RecordingApplication application;
  ASSERT_EQ(application.InitCheck(), B_OK);
  // The qualified call bypasses any override in BApplication. It has to return here, since the
  // test goes on to send messages while they are handled elsewhere.
  ASSERT_GE(application.BLooper::Run(), 0);

  application.PostMessage('post');
  application.WaitForHandled(1);
  EXPECT_FALSE(application.remote);
  EXPECT_FALSE(application.replyRequested);
  // Nobody waits for a posted message, so the handler's attempt to answer is turned down.
  EXPECT_EQ(application.replyStatus, B_BAD_REPLY);

  BMessage reply;
  ASSERT_EQ(BMessenger(&application).SendMessage('wait', &reply), B_OK);
  EXPECT_EQ(reply.what, '  OK');
  application.WaitForHandled(2);  // the handler may still be finishing
  std::lock_guard<std::mutex> guard(application.lock);
  EXPECT_FALSE(application.remote);
  EXPECT_TRUE(application.replyRequested);
  EXPECT_EQ(application.replyStatus, B_OK);
}

TEST(InProcessMessagingTest, OwnSignatureGivesARemoteMessage) {
  ScopedRuntimeDirectory runtime;
  RecordingApplication application;
  ASSERT_EQ(application.InitCheck(), B_OK);
  ASSERT_GE(application.BLooper::Run(), 0);
  BMessage reply;
  // Addressing by signature goes through the socket even within one program, so the message counts
  // as remote, unlike one sent to the object itself.
  ASSERT_EQ(BMessenger(application.Signature()).SendMessage('sock', &reply), B_OK);
  EXPECT_EQ(reply.what, '  OK');
  application.WaitForHandled(1);
  std::lock_guard<std::mutex> guard(application.lock);
  EXPECT_TRUE(application.remote);
}

}  // namespace
