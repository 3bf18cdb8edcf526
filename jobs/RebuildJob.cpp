#include "jobs/RebuildJob.h"

#include <cstring>
#include <memory>
#include <string>

#include "jobs/JobText.h"
#include "jobs/HostMediumPrompter.h"
#include "media/Backer.h"
#include "media/MediaFactory.h"
#include "platform/AppDefs.h"
#include "platform/OS.h"
#include "store/GMedia.h"
#include "store/RecordStore.h"

RebuildJob::RebuildJob(JobHost* host, const char* mediaName)
    : Job(host), mediaName_(mediaName ? mediaName : ""), hasName_(mediaName != nullptr) {}

RebuildJob::~RebuildJob() { QuitRequested(); }

void RebuildJob::Start() {
  StartWorker(thread_func, "rebuild", this);
}

void RebuildJob::SetFound(const char* text) {
  if (text != nullptr && strncmp(text, "Catalog: ", 9) == 0)
    catalogsFound_++;
  Host()->SetLine(JobLine::kNames, text);
  Host()->ItemDone(0);
}

void RebuildJob::ShowEventsWriteError() {
  Host()->Alert("Error", TextOf(98).c_str(), {TextOf(14)}, AlertIcon::kStop);
  CountItemError();
}

void RebuildJob::ShowCoverage(const char* catalogName, const char* text) {
  std::string title = std::string("Catalog ") + (catalogName != nullptr ? catalogName : "");
  Host()->Alert(title.c_str(), text, {TextOf(14)}, AlertIcon::kInfo);
}

bool RebuildJob::IsPaused() const { return Host()->Paused(); }

bool RebuildJob::IsCancelled() const { return Host()->Canceled(); }

int32 RebuildJob::thread_func(void* data) { return static_cast<RebuildJob*>(data)->Rebuild(); }

status_t RebuildJob::Rebuild() {
  if (!hasName_) {
    SetOutcome(Outcome::kFailed);
    Host()->PostMessage(B_QUIT_REQUESTED);
    return -1;
  }
  std::unique_ptr<GMedia> media(LoadRecord<GMedia>(kMediaDatabase, mediaName_.c_str()));
  // A record whose location is no valid path names no medium.
  if (media && media->type != GMedia::kNetworkMedia && media->location.InitCheck() != B_OK)
    media.reset();
  status_t status = B_ERROR;
  if (media) {
    std::unique_ptr<Backer> medium(MakeBacker(media.get()));
    if (medium) {
      medium->mediaNumber = 0;
      HostMediumPrompter prompter(Host());
      medium->prompter = &prompter;
      status = medium->RebuildDatabases(media.get(), this);
    }
  }
  if (IsCancelled())
    SetOutcome(Outcome::kCanceled);
  else
    SetOutcome(status == B_OK ? Outcome::kCompleted : Outcome::kFailed);
  Host()->PostMessage(B_QUIT_REQUESTED);
  return 0;
}
