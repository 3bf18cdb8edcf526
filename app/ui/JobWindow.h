// JobWindow: a window that owns one running job (its worker thread talks to
// it through a WindowJobHost). It shows the job's lines, toggles the pause
// ('Paus', relabelling the button Resume/Pause), cancels ('Cncl': the cancel
// flag, then closing), keeps its frame in "window settings" under its class
// name, and, for the backup and restore windows, reports 'ABRw' when it
// opens and 'SBRw' when it closes to the main window.
//
// Closing never waits on the GUI thread: the cancel flag is set, any alert
// the worker waits in is withdrawn, the window hides, and a helper thread
// waits for the worker (Job::QuitRequested); when it is done the window
// closes for good. Until then the job gets no more messages.
#pragma once

#include <memory>
#include <thread>

#include "app/kit/Window.h"
#include "app/ui/JobProgressView.h"
#include "app/ui/WindowJobHost.h"
#include "jobs/Job.h"
#include "settings/TextIds.h"

class JobWindow : public BWindow {
 public:
  struct Look {
    const char* frameName;   // "RunBackupWindow"
    TextId titleText;        // the title
    const char* viewName;    // "RunBackupView"
    TextId operationText;    // the bold line's first text
    bool fullIncremental;    // the view has the "FullIncremental" line
    bool resizableWidth;     // width 200 to 2000, height fixed
    bool countsAsRunning;    // reports 'ABRw' and 'SBRw'
    bool statusBar = false;  // a status bar and Cancel instead of the lines
  };

  JobWindow(BRect frame, const Look& look);
  ~JobWindow() override;

  // Takes the job over and starts it (what the constructor of the original
  // windows does once the window is built).
  void StartJob(std::unique_ptr<Job> job);

  void MessageReceived(BMessage* message) override;
  bool QuitRequested() override;

  JobHost* Host() { return &host_; }

 protected:
  // Once, when the window closes for good after its job ended.
  virtual void JobEnded() {}

 public:
  Job* GetJob() const { return job_.get(); }
  JobProgressView* View() const { return view_; }
  bool IsClosing() const { return closing_; }

  // Where 'ABRw' and 'SBRw' go: the main window, once there is one.
  static void SetMainWindow(WindowTarget mainWindow);

 private:
  void BeginClosing();

  Look look_;
  WindowJobHost host_;
  JobProgressView* view_;
  std::unique_ptr<Job> job_;
  std::thread closer_;
  bool closing_ = false;
  bool workerDone_ = false;
  bool endSaid_ = false;
};
