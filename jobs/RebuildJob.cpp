#include "jobs/RebuildJob.h"

#include <cstring>
#include <memory>
#include <string>

#include "jobs/JobText.h"
#include "media/Backer.h"
#include "media/MediaFactory.h"
#include "platform/AppDefs.h"
#include "platform/Errors.h"
#include "platform/OS.h"
#include "store/GMedia.h"
#include "store/RecordStore.h"

RebuildJob::RebuildJob(JobHost* host, const char* mediaName)
    : Job(host), mediaName_(mediaName ? mediaName : ""), hasName_(mediaName != nullptr) {}

RebuildJob::~RebuildJob() { QuitRequested(); }

void RebuildJob::Start() { StartWorker(thread_func, "rebuild", this); }

void RebuildJob::SetFound(const char* text) {
  if (text != nullptr && strncmp(text, "Catalog: ", 9) == 0) catalogsFound_++;
  Host()->SetLine(JobLine::kNames, text);
  Host()->ItemDone(0);
}

void RebuildJob::ShowEventsWriteError() {
  Host()->Alert("Error", TextOf(kTextEventsWriteError).c_str(), {TextOf(kTextOk)},
                AlertIcon::kStop);
  CountItemError();
}

void RebuildJob::ShowCoverage(const char* catalogName, const char* text) {
  std::string title = std::string("Catalog ") + (catalogName != nullptr ? catalogName : "");
  Host()->Alert(title.c_str(), text, {TextOf(kTextOk)}, AlertIcon::kInfo);
}

void RebuildJob::ShowRebuildFailure(const GMedia& media, const Backer& medium, status_t status) {
  std::string text = medium.OpenRefusal();
  if (text.empty()) {
    const char* location = media.location.Path();
    text = std::string("The catalog databases could not be rebuilt from the medium ") +
           (location != nullptr ? location : "") + ": " +
           (status > 0 ? "it was cut short" : status_string(status)) + ".";
  }
  Host()->Alert("Error", text.c_str(), {TextOf(kTextOk)}, AlertIcon::kStop);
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
      medium->prompter = Host();
      // The rebuild reads the whole medium: it shares it with other readers
      // (a medium on a read-only disc included) and waits while a backup
      // writes it, so that it never scans a set half written. It takes no
      // catalog lock (it learns the catalogs only from the medium), so no
      // backup, which takes its catalog first, can wait on it in a circle.
      std::string location =
          media->location.Path() ? media->location.Path() : (media->name ? media->name : "");
      status_t locked = LockMedium(medium.get(), location, false, false);
      // A medium that cannot be opened is for the scan to report.
      if (locked == B_BUSY || locked == B_CANCELED)
        return RefuseRun("The medium " + location, locked);
      medium->mediaNumber = 0;
      status = medium->RebuildDatabases(media.get(), this);
      if (status != B_OK && !IsCancelled()) ShowRebuildFailure(*media, *medium, status);
    }
  }
  // The records found are in new databases; what was damaged is only told.
  TellDamagedDatabases(true, false);
  if (IsCancelled())
    SetOutcome(Outcome::kCanceled);
  else
    SetOutcome(status == B_OK ? Outcome::kCompleted : Outcome::kFailed);
  Host()->PostMessage(B_QUIT_REQUESTED);
  return 0;
}
