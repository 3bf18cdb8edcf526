// JobProgressView: the view of a running job's window (panel background
// colour): the bold "operation" line at (20, 10, 180, 30), the "names" line
// at (30, 40, 270, 60), Pause at (120, 70, 190, 100) and Cancel at
// (210, 70, 280, 100), and optionally the right-aligned "FullIncremental"
// line at (180, 4, 280, 20), and a thin progress bar at (20, 62, 280, 68). When the window is
// resized, the names line stretches with its width and the buttons and the kind line keep their
// distance from the right edge.
#pragma once

#include <QWidget>
#include <functional>

#include "jobs/JobHost.h"
#include "platform/SupportDefs.h"
#include "settings/TextIds.h"

class QLabel;
class QProgressBar;
struct JobProgress;
class QPushButton;

class JobProgressView : public QWidget {
 public:
  JobProgressView(QWidget* parent, const char* name, TextId operationText, bool fullIncremental,
                  std::function<void(uint32)> sender);

  // Shows text in a line; the names line is cut in the middle to its width.
  void SetLine(JobLine line, const QString& text);
  QString LineText(JobLine line) const;
  // The bar below the names line: the share done of what the previous like
  // run did (at most 99% until the job ends), or, without one, a moving bar
  // with the files and bytes so far as its text.
  void SetProgress(const JobProgress& progress);
  QProgressBar* ProgressBar() const { return progress_; }
  void SetPaused(bool paused);
  // A status bar (10, 10, 210, 30), its text the operation line, and
  // Cancel at (120, 50, 190, 75) take the place of the lines and Pause.
  void UseStatusBar();
  void SetProgress(float percent);
  QProgressBar* StatusBar() const { return bar_; }
  QPushButton* PauseButton() const { return pause_; }
  QPushButton* CancelButton() const { return cancel_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void Layout();

  QLabel* operation_;
  QLabel* names_;
  QLabel* kind_ = nullptr;
  QProgressBar* progress_;
  QPushButton* pause_;
  QPushButton* cancel_;
  QProgressBar* bar_ = nullptr;
  QString namesText_;
  int designWidth_ = 301;  // the frame (80, 60, 380, 180) the view is laid out for
};
