// RunBackupWindow: the window of a running backup job ("Backup Running"),
// with its view RunBackupView. It takes over the job message ('bBkn') and
// hands it to the backup job, which runs one worker "backup" per catalog.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "app/ui/JobWindow.h"

class RunBackupWindow : public JobWindow {
 public:
  // Builds the backup job for a job message; remote: the message came from
  // another program (the job is unattended).
  typedef std::function<std::unique_ptr<Job>(JobHost* host, std::unique_ptr<BMessage> message,
                                             bool remote)>
      job_maker;

  RunBackupWindow(BRect frame, BMessage* message);

  static void SetJobMaker(job_maker maker);
  static const Look kLook;

  // The desktop notice for the end of a job: its title and its text (the
  // runs' summaries, where the job is a backup job).
  static std::string NoticeTitle(const Job& job);
  static std::string NoticeText(const Job& job);

 protected:
  // A job the scheduler (another program) started ends with a desktop
  // notice: nobody may be looking at the window.
  void JobEnded() override;

 private:
  bool remote_ = false;
};
