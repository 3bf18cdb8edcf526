// A stand-in for Vesk in the daemon's tests: it serves Vesk's signature,
// answers every backup job from another program with '  OK' as Vesk does,
// and appends one line per job to the file named by TANDRO_STANDIN_RECORD:
// "bBkn <remote|local> <number of fields>". Its process id goes to that file
// name + ".pid" once it serves. B_QUIT_REQUESTED ends it.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "jobs/BackupJobMessage.h"
#include "platform/Application.h"
#include "platform/Message.h"
#include "platform/ProcessIdentity.h"

namespace {

constexpr const char* kVeskSignature = "application/x-vnd.Tandro-Vesk";

std::string RecordPath() {
  const char* path = getenv("TANDRO_STANDIN_RECORD");
  return path != nullptr ? path : "";
}

void Append(const std::string& path, const std::string& line) {
  if (path.empty()) return;
  FILE* file = fopen(path.c_str(), "a");
  if (file == nullptr) return;
  fputs(line.c_str(), file);
  fclose(file);
}

class VeskStandIn : public BApplication {
 public:
  VeskStandIn() : BApplication(kVeskSignature) {}
  ~VeskStandIn() override { Quit(); }

  void ReadyToRun() override {
    std::string path = RecordPath();
    if (path.empty()) return;
    // Written whole and renamed, so that a reader never sees half of it.
    std::string temporary = path + ".pid.new";
    FILE* file = fopen(temporary.c_str(), "w");
    if (file == nullptr) return;
    fprintf(file, "%d\n", (int)current_process_id());
    fclose(file);
    rename(temporary.c_str(), (path + ".pid").c_str());
  }

  void MessageReceived(BMessage* message) override {
    if (message->what != kBackupJobMessage) {
      BApplication::MessageReceived(message);
      return;
    }
    bool remote = message->IsSourceRemote();
    int32 fields = message->CountNames(B_ANY_TYPE);
    Append(RecordPath(),
           std::string("bBkn ") + (remote ? "remote " : "local ") + std::to_string(fields) + "\n");
    if (remote && message->IsReplyRequested()) message->SendReply(kBackupJobAccepted);
  }
};

}  // namespace

int main() {
  VeskStandIn standIn;
  status_t status = standIn.InitCheck();
  standIn.Run();
  return status == B_OK ? 0 : 1;
}
