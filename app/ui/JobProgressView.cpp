/*
 * Shows a running job in one of two layouts: text lines over a thin bar with Pause and Cancel, or,
 * after UseStatusBar, a bar with the operation as its text and Cancel below. Whether bar_ is null
 * tells the layouts apart. The buttons only pass a message to the sender; the view's texts and
 * bars change when its setters are called.
 */
#include "app/ui/JobProgressView.h"

#include <QProgressBar>
#include <algorithm>

#include "app/ui/WindowJobHost.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include "app/kit/InterfaceDefs.h"
#include "app/ui/TabPage.h"

JobProgressView::JobProgressView(QWidget* parent, const char* name, TextId operationText,
                                 bool fullIncremental, std::function<void(uint32)> sender)
    : QWidget(parent) {
  setObjectName(name);
  setAutoFillBackground(true);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, ToQColor(ui_color(B_PANEL_BACKGROUND_COLOR)));
  setPalette(palette);
  setFont(PlainFont(12));

  operation_ = new QLabel(StringText(operationText), this);
  operation_->setObjectName("operation");
  operation_->setFont(BoldFont(12));
  names_ = new QLabel(StringText(kTextNamesPlaceholder), this);
  names_->setObjectName("names");
  namesText_ = names_->text();
  // Without this line kind_ stays null, and each use of it checks for that.
  if (fullIncremental) {
    kind_ = new QLabel(this);
    kind_->setObjectName("FullIncremental");
    kind_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  }
  progress_ = new QProgressBar(this);
  progress_->setObjectName("progress");
  progress_->setRange(0, 1000);
  progress_->setValue(0);
  progress_->setTextVisible(false);
  pause_ = new QPushButton(StringText(kTextPause), this);
  pause_->setObjectName("Pause");
  cancel_ = new QPushButton(StringText(kTextCancel), this);
  cancel_->setObjectName("Cancel");
  connect(pause_, &QPushButton::clicked, this, [sender]() { sender('Paus'); });
  connect(cancel_, &QPushButton::clicked, this, [sender]() { sender('Cncl'); });
  Layout();
}

void JobProgressView::UseStatusBar() {
  bar_ = new QProgressBar(this);
  bar_->setObjectName("status bar");
  bar_->setRange(0, 100);
  bar_->setValue(0);
  bar_->setTextVisible(true);
  // The hidden label keeps its text, which LineText still reads.
  bar_->setFormat(operation_->text());
  operation_->hide();
  names_->hide();
  pause_->hide();
  Layout();
}

void JobProgressView::SetProgress(float percent) {
  // Drops the fraction, so 41.9 shows as 41, and does nothing while there is no status bar.
  if (bar_ != nullptr) bar_->setValue(static_cast<int>(percent));
}

void JobProgressView::Layout() {
  if (bar_ != nullptr) {
    bar_->setGeometry(ToQRect(BRect(10, 10, 210, 30)));
    cancel_->setGeometry(ToQRect(BRect(120, 50, 190, 75)));
    return;
  }
  // The extra width over the design of 301. At 341 it is 40: the names line ends at 310 instead of
  // 270 and Cancel moves from 210 to 250. A view without a width yet is laid out as designed.
  int grow = width() > 0 ? width() - designWidth_ : 0;
  operation_->setGeometry(ToQRect(BRect(20, 10, 180, 30)));
  names_->setGeometry(ToQRect(BRect(30, 40, 270 + grow, 60)));
  if (kind_ != nullptr) kind_->setGeometry(ToQRect(BRect(180 + grow, 4, 280 + grow, 20)));
  progress_->setGeometry(ToQRect(BRect(20, 62, 280 + grow, 68)));
  pause_->setGeometry(ToQRect(BRect(120 + grow, 70, 190 + grow, 100)));
  cancel_->setGeometry(ToQRect(BRect(210 + grow, 70, 280 + grow, 100)));
  // Cut from the full text and not from the label, so a wider window brings back what was cut. It
  // needs the label's new width and so comes after the geometry.
  names_->setText(TruncateString(namesText_, B_TRUNCATE_MIDDLE, names_->width(), names_->font()));
}

void JobProgressView::resizeEvent(QResizeEvent*) { Layout(); }

void JobProgressView::SetProgress(const JobProgress& progress) {
  // A job that states its share itself shows it on its status bar.
  if (progress.percent >= 0 && bar_ != nullptr) {
    SetProgress(progress.percent);
    return;
  }
  // Stays negative when neither a byte nor an item total is expected. Bytes are preferred: 500 of
  // 2000 give 0.25, which sets the bar to 250 of 1000.
  double fraction = -1;
  if (progress.expectedBytes > 0)
    fraction = (double)progress.bytes / (double)progress.expectedBytes;
  else if (progress.expectedItems > 0)
    fraction = (double)progress.items / (double)progress.expectedItems;
  QString counts = QString("%1 files, %2 bytes").arg(progress.items).arg(progress.bytes);
  progress_->setToolTip(counts);
  if (fraction < 0) {
    progress_->setRange(0, 0);  // nothing to go by: a moving bar
    return;
  }
  // Restores the range, which an earlier call without a total may have set to the moving bar's 0
  // to 0.
  progress_->setRange(0, 1000);
  // The expected total is only an estimate, so a job can pass it: 3000 of 2000 bytes give 1.5,
  // which is held at 990.
  progress_->setValue((int)(std::min(fraction, 0.99) * 1000));
}

void JobProgressView::SetLine(JobLine line, const QString& text) {
  switch (line) {
    case JobLine::kOperation:
      operation_->setText(text);
      if (bar_ != nullptr) bar_->setFormat(text);
      break;
    case JobLine::kFullIncremental:
      // A view made without this line drops its text.
      if (kind_ != nullptr) kind_->setText(text);
      break;
    case JobLine::kNames:
      namesText_ = text;
      names_->setText(TruncateString(text, B_TRUNCATE_MIDDLE, names_->width(), names_->font()));
      break;
  }
}

QString JobProgressView::LineText(JobLine line) const {
  switch (line) {
    case JobLine::kOperation:
      return operation_->text();
    case JobLine::kFullIncremental:
      return kind_ != nullptr ? kind_->text() : QString();
    case JobLine::kNames:
    default:
      // Gives the names as shown, possibly cut in the middle, not the full text.
      return names_->text();
  }
}

void JobProgressView::SetPaused(bool paused) {
  pause_->setText(StringText(paused ? kTextResume : kTextPause));
}
