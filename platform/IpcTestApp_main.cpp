// A small application for the tests of messaging between programs. It
// serves the signature named by TANDRO_TEST_SIGNATURE and appends a line to
// the file TANDRO_TEST_RECEIVED for every message it handles: the what code
// and "remote" or "local". A remote message that wants a reply is answered
// with 'RPLY' carrying the same fields, except 'NORP', which is dropped
// unanswered. B_QUIT_REQUESTED ends it. Started while another copy serves the
// signature, it hands that one B_SILENT_RELAUNCH and ends with status 3.
// Its process id goes to the file TANDRO_TEST_RECEIVED + ".pid".
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/Application.h"

namespace {

class TestApplication : public BApplication {
 public:
  explicit TestApplication(const char* signature) : BApplication(signature) {}
  ~TestApplication() override { Quit(); }

  void ReadyToRun() override {
    Note(B_READY_TO_RUN, false);
    const char* path = getenv("TANDRO_TEST_RECEIVED");
    if (path == nullptr) return;
    FILE* file = fopen((std::string(path) + ".pid").c_str(), "w");
    if (file == nullptr) return;
    fprintf(file, "%d\n", (int)getpid());
    fclose(file);
  }

  void DispatchMessage(BMessage* message) override {
    if (message->what == B_QUIT_REQUESTED) Note(message->what, message->IsSourceRemote());
    BApplication::DispatchMessage(message);
  }

  void MessageReceived(BMessage* message) override {
    Note(message->what, message->IsSourceRemote());
    if (message->what == 'NORP' || !message->IsReplyRequested()) return;
    BMessage reply(*message);
    reply.what = 'RPLY';
    message->SendReply(&reply);
  }

 private:
  static void Note(uint32 what, bool remote) {
    const char* path = getenv("TANDRO_TEST_RECEIVED");
    if (path == nullptr) return;
    FILE* file = fopen(path, "a");
    if (file == nullptr) return;
    fprintf(file, "%c%c%c%c %s\n", (char)(what >> 24), (char)(what >> 16), (char)(what >> 8),
            (char)what, remote ? "remote" : "local");
    fclose(file);
  }
};

}  // namespace

int main() {
  const char* signature = getenv("TANDRO_TEST_SIGNATURE");
  if (signature == nullptr) return 2;
  TestApplication application(signature);
  status_t status = application.InitCheck();
  application.Run();
  if (status == B_ALREADY_RUNNING) return 3;
  return status == B_OK ? 0 : 1;
}
