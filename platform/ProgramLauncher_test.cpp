/*
 * Tests the signature table, the search for programs, the launch and remote delivery. The launch
 * test goes through the whole chain: it finds ipc_test_app, starts it with a signature and a file
 * name in its environment, waits until the signature is served, exchanges a message, asks the
 * program to quit and compares the file of received messages. Environment changes are made through
 * scoped objects, so they do not reach later tests.
 */
#include "platform/ProgramLauncher.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/AppConnection.h"
#include "platform/RemoteDelivery.h"
#include "platform/RuntimeDirectory_testutil.h"

namespace {

const char* const kSignature = "application/x-vnd.Tandro-LaunchTest";

// Sets a variable for the length of a scope and then puts back the earlier value, or removes the
// variable if there was none. Programs launched within the scope inherit the value.
class ScopedEnvironment {
 public:
  ScopedEnvironment(const char* name, const std::string& value) : name_(name) {
    const char* old = getenv(name);
    hadValue_ = old != nullptr;
    // Copied before setenv runs, since the pointer from getenv may not outlast the change.
    if (hadValue_) oldValue_ = old;
    setenv(name, value.c_str(), 1);
  }
  ~ScopedEnvironment() {
    if (hadValue_)
      setenv(name_.c_str(), oldValue_.c_str(), 1);
    else
      unsetenv(name_.c_str());
  }

 private:
  std::string name_;
  std::string oldValue_;
  // Tells a variable that was set but empty from one that was not set.
  bool hadValue_;
};

// Waits (up to half a minute) until something serves the signature.
bool WaitUntilServed(const char* signature) {
  for (int i = 0; i < 3000; i++) {
    std::shared_ptr<AppConnection> connection;
    if (AppConnection::Connect(signature, &connection) == B_OK) return true;
    usleep(10000);
  }
  return false;
}

// Polls, because the launched program is not a child and waitpid cannot wait for it. The last
// check also counts a program that ended during the final sleep.
bool WaitUntilEnded(pid_t pid) {
  for (int i = 0; i < 3000 && program_is_alive(pid); i++) usleep(10000);
  return !program_is_alive(pid);
}

TEST(ProgramTableTest, SignaturesMapToProgramNames) {
  EXPECT_EQ(program_for_signature("application/x-vnd.Tandro-Vesk"), "Vesk");
  EXPECT_EQ(program_for_signature("APPLICATION/X-VND.TANDRO-VESKDAEMON"), "VeskDaemon");
  EXPECT_EQ(program_for_signature("application/x-vnd.Other"), "");
  EXPECT_EQ(program_for_signature(nullptr), "");

  EXPECT_EQ(set_program_for_signature("application/x-vnd.Tandro-T", "../sh"), B_BAD_VALUE);
  EXPECT_EQ(set_program_for_signature("application/x-vnd.Tandro-T", ".."), B_BAD_VALUE);
  EXPECT_EQ(set_program_for_signature("application/x-vnd.Tandro-T", ""), B_BAD_VALUE);
  // The refused names above must have left no entry behind.
  EXPECT_EQ(program_for_signature("application/x-vnd.Tandro-T"), "");
  EXPECT_EQ(set_program_for_signature("application/x-vnd.Tandro-T", "tool"), B_OK);
  EXPECT_EQ(program_for_signature("application/x-vnd.tandro-t"), "tool");
}

TEST(FindProgramTest, BesideTheExecutableThenAlongPath) {
  std::string folder;
  ASSERT_EQ(get_executable_folder(&folder), B_OK);
  std::string path;
  // Needs ipc_test_app in the same folder as this test's executable.
  ASSERT_EQ(find_program("ipc_test_app", &path), B_OK);
  EXPECT_EQ(path, folder + "/ipc_test_app");

  char pattern[] = "/tmp/tandro-path-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  std::string pathFolder = pattern;
  std::string tool = pathFolder + "/only-on-path";
  // The content does not matter: find_program looks at the file's type and permission and does not
  // run it.
  std::ofstream(tool) << "#!/bin/sh\n";
  ASSERT_EQ(chmod(tool.c_str(), 0755), 0);
  std::string notExecutable = pathFolder + "/not-executable";
  // A stream creates files without execute permission, so this one has the right name but must not
  // be found.
  std::ofstream(notExecutable) << "data\n";
  {
    // Relative and empty entries are never searched.
    ASSERT_EQ(chdir(pathFolder.c_str()), 0);
    ScopedEnvironment searchPath("PATH", ".::relative:" + pathFolder);
    EXPECT_EQ(find_program("only-on-path", &path), B_OK);
    EXPECT_EQ(path, tool);
    EXPECT_EQ(find_program("not-executable", &path), B_ENTRY_NOT_FOUND);
  }
  {
    ScopedEnvironment searchPath("PATH", ".:relative");
    // The tool is still in the current folder, yet no entry here is absolute.
    EXPECT_EQ(find_program("only-on-path", &path), B_ENTRY_NOT_FOUND);
  }
  EXPECT_EQ(find_program("sub/only-on-path", &path), B_BAD_VALUE);
  EXPECT_EQ(find_program("", &path), B_BAD_VALUE);
  // Leaves the folder before it is removed, so that later tests do not run in a current folder
  // that no longer exists.
  ASSERT_EQ(chdir("/"), 0);
  unlink(tool.c_str());
  unlink(notExecutable.c_str());
  rmdir(pathFolder.c_str());
}

TEST(LaunchProgramTest, LaunchedApplicationServesItsSignature) {
  ScopedRuntimeDirectory runtime;
  std::string received = runtime.Path() + "/received";
  // Both variables must be set before the launch, as the program gets its environment at that
  // moment.
  ScopedEnvironment signature("TANDRO_TEST_SIGNATURE", kSignature);
  ScopedEnvironment receivedFile("TANDRO_TEST_RECEIVED", received);

  std::string path;
  ASSERT_EQ(find_program("ipc_test_app", &path), B_OK);
  pid_t pid = -1;
  ASSERT_EQ(launch_program(path, &pid), B_OK);
  ASSERT_GT(pid, 0);
  // Not a child of the launcher: nothing is left for it to reap.
  EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);

  // launch_program returns once exec has succeeded, which may be well before the program serves
  // its signature.
  ASSERT_TRUE(WaitUntilServed(kSignature));
  BMessage message('bBkn');
  message.AddString("catalog", "Daily");
  BMessage reply;
  ASSERT_EQ(send_remote_message(kSignature, &message, &reply, -1, -1), B_OK);
  EXPECT_EQ(reply.what, 'RPLY');
  std::string catalog;
  EXPECT_EQ(reply.FindString("catalog", &catalog), B_OK);
  EXPECT_EQ(catalog, "Daily");

  BMessage quit('_QRQ');
  ASSERT_EQ(send_remote_message(kSignature, &quit, nullptr, -1, -1), B_OK);
  // The file is read only after the program has ended, so that its last lines are there.
  EXPECT_TRUE(WaitUntilEnded(pid));
  std::ifstream in(received);
  std::string lines((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // One line for each message in the order of arrival; the two sent from here are marked remote.
  EXPECT_EQ(lines, "_RTR local\nbBkn remote\n_QRQ remote\n");
}

TEST(LaunchProgramTest, ProgramThatCannotRunFails) {
  pid_t pid = -1;
  // The first path does not exist and the second is a data file without execute permission. In
  // both cases the forks succeed and only exec fails, so the errno report is what gives the
  // result.
  EXPECT_EQ(launch_program("/nonexistent/program", &pid), B_LAUNCH_FAILED);
  EXPECT_EQ(launch_program("/etc/hostname", &pid), B_LAUNCH_FAILED);
}

TEST(RemoteDeliveryTest, NothingListening) {
  ScopedRuntimeDirectory runtime;
  BMessage message('test');
  BMessage reply;
  // The runtime directory is new and nothing was launched in it, so the signature has no receiver.
  // The two calls below fail for their arguments instead and give a different status.
  EXPECT_EQ(send_remote_message(kSignature, &message, &reply, -1, -1), B_BAD_PORT_ID);
  EXPECT_EQ(send_remote_message("", &message, &reply, -1, -1), B_BAD_VALUE);
  EXPECT_EQ(send_remote_message(kSignature, nullptr, &reply, -1, -1), B_BAD_VALUE);
}

}  // namespace
