/*
 * Finds out whether a signature is served by trying to connect to it, and starts its program when
 * it is not. Launch polls with that same check after the start, so the initial message is sent
 * only once somebody answers.
 */
#include "platform/Roster.h"

#include <memory>
#include <string>

#include "platform/AppConnection.h"
#include "platform/Message.h"
#include "platform/Messenger.h"
#include "platform/OS.h"
#include "platform/ProgramLauncher.h"

namespace {

const BRoster kRoster;

constexpr bigtime_t kLaunchPoll = 10000;

}  // namespace

const BRoster* be_roster = &kRoster;

bool BRoster::IsRunning(const char* signature) const {
  std::shared_ptr<AppConnection> connection;
  // The connection serves as a probe only and is let go on return.
  return AppConnection::Connect(signature, &connection) == B_OK;
}

status_t BRoster::Launch(const char* signature, BMessage* initialMessage) const {
  if (IsRunning(signature)) {
    if (initialMessage != nullptr) BMessenger(signature).SendMessage(initialMessage);
    return B_ALREADY_RUNNING;
  }
  std::string program = program_for_signature(signature);
  std::string path;
  if (program.empty() || find_program(program, &path) != B_OK) return B_LAUNCH_FAILED;
  pid_t pid = -1;
  if (launch_program(path, &pid) != B_OK) return B_LAUNCH_FAILED;

  bigtime_t giveUp = system_time() + kLaunchWait;
  // Asks every 10 ms for up to 30 seconds, but stops early when the started process has ended.
  while (!IsRunning(signature)) {
    // A program that ended may have found another copy serving meanwhile.
    if (!program_is_alive(pid) || system_time() > giveUp)
      return IsRunning(signature) ? B_OK : B_LAUNCH_FAILED;
    snooze(kLaunchPoll);
  }
  if (initialMessage != nullptr) BMessenger(signature).SendMessage(initialMessage);
  return B_OK;
}
