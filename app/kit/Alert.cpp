/*
 * Shows message boxes and hands back the index of the chosen button. BAlert::Go picks the route:
 * on the GUI thread it runs a nested modal loop, elsewhere it makes an AlertRequest and sleeps in
 * Wait while a queued call shows the box on the GUI thread. Both routes build the box with MakeBox
 * and translate the click with IndexOf. In AlertRequest, lock_ guards done_ and answer_, the first
 * call of Answer settles the result, and box_ is touched only on the GUI thread.
 */
#include "app/kit/Alert.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>

namespace {

QMessageBox::Icon IconFor(alert_type type) {
  switch (type) {
    case B_INFO_ALERT:
    case B_IDEA_ALERT:
      return QMessageBox::Information;
    case B_WARNING_ALERT:
      return QMessageBox::Warning;
    case B_STOP_ALERT:
      return QMessageBox::Critical;
    case B_EMPTY_ALERT:
    default:
      return QMessageBox::NoIcon;
  }
}

// Builds the box; the buttons are added in order, the last is the default.
QMessageBox* MakeBox(const std::string& title, const std::string& text,
                     const std::vector<std::string>& buttons, alert_type type,
                     std::vector<QAbstractButton*>* made) {
  QMessageBox* box = new QMessageBox();
  box->setObjectName("BAlert");
  box->setWindowTitle(QString::fromStdString(title));
  box->setText(QString::fromStdString(text));
  box->setIcon(IconFor(type));
  for (const std::string& label : buttons) {
    QPushButton* button = box->addButton(QString::fromStdString(label), QMessageBox::AcceptRole);
    made->push_back(button);
  }
  if (!made->empty()) {
    box->setDefaultButton(static_cast<QPushButton*>(made->back()));
    box->setEscapeButton(made->back());
  }
  return box;
}

// A click that matches no button, such as null from a closed box, counts as the last one: with
// three buttons the result is 2. An empty list gives 0.
int32 IndexOf(const std::vector<QAbstractButton*>& buttons, QAbstractButton* clicked) {
  for (size_t i = 0; i < buttons.size(); i++) {
    if (buttons[i] == clicked) return static_cast<int32>(i);
  }
  return buttons.empty() ? 0 : static_cast<int32>(buttons.size()) - 1;
}

std::vector<std::string> Labels(const char* b0, const char* b1, const char* b2) {
  std::vector<std::string> labels;
  for (const char* label : {b0, b1, b2}) {
    // Null labels are dropped, so indexes count only the labels given: "A", null, "C" makes C
    // button 1, not 2.
    if (label != nullptr) labels.emplace_back(label);
  }
  if (labels.empty()) labels.emplace_back("OK");
  return labels;
}

}  // namespace

AlertRequest::AlertRequest(std::string title, std::string text, std::vector<std::string> buttons,
                           alert_type type)
    : title_(std::move(title)), text_(std::move(text)), buttons_(std::move(buttons)), type_(type) {
  // Keeps at least one button in the list, so DefaultAnswer never falls below 0.
  if (buttons_.empty()) buttons_.emplace_back("OK");
}

AlertRequest::~AlertRequest() = default;

int32 AlertRequest::DefaultAnswer() const { return static_cast<int32>(buttons_.size()) - 1; }

int32 AlertRequest::Wait() {
  QCoreApplication* app = QCoreApplication::instance();
  if (app == nullptr) return DefaultAnswer();
  // Needs the request to be owned by a shared_ptr already; the copy in the queued call keeps it
  // alive until the GUI thread has run it.
  std::shared_ptr<AlertRequest> self = shared_from_this();
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (done_) return answer_;
  }
  QMetaObject::invokeMethod(
      app, [self]() { self->ShowOnGuiThread(); }, Qt::QueuedConnection);
  std::unique_lock<std::mutex> hold(lock_);
  // The predicate covers an answer given before the wait begins as well as spurious wake-ups.
  answered_.wait(hold, [this]() { return done_; });
  return answer_;
}

void AlertRequest::ShowOnGuiThread() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (done_) return;  // withdrawn before it was shown
  }
  std::vector<QAbstractButton*> made;
  QMessageBox* box = MakeBox(title_, text_, buttons_, type_, &made);
  // The box deletes itself when it closes, so box_ must be cleared no later than that.
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setModal(false);
  box_ = box;
  // Weak pointers let the box outlive the request: once the worker has its answer and drops the
  // request, late signals do nothing.
  std::weak_ptr<AlertRequest> weak = weak_from_this();
  QObject::connect(box, &QMessageBox::buttonClicked, box, [weak, made](QAbstractButton* clicked) {
    if (auto self = weak.lock()) self->Answer(IndexOf(made, clicked));
  });
  // Runs after a button click too, but by then Answer has stored the clicked index and ignores
  // this one.
  QObject::connect(box, &QMessageBox::finished, box, [weak]() {
    if (auto self = weak.lock()) {
      self->box_ = nullptr;
      self->Answer(self->DefaultAnswer());
    }
  });
  box->show();
}

void AlertRequest::Answer(int32 index) {
  std::lock_guard<std::mutex> hold(lock_);
  if (done_) return;
  done_ = true;
  answer_ = index;
  answered_.notify_all();
}

void AlertRequest::Withdraw(int32 answer) {
  // Answering first frees the worker at once; the close is queued because widgets belong to the
  // GUI thread. A show still in the queue finds done_ set and makes no box.
  Answer(answer);
  QCoreApplication* app = QCoreApplication::instance();
  if (app == nullptr) return;
  std::shared_ptr<AlertRequest> self = shared_from_this();
  QMetaObject::invokeMethod(
      app,
      [self]() {
        if (self->box_ != nullptr) {
          QMessageBox* box = static_cast<QMessageBox*>(self->box_);
          self->box_ = nullptr;
          box->close();
        }
      },
      Qt::QueuedConnection);
}

BAlert::BAlert(const char* title, const char* text, const char* button0, const char* button1,
               const char* button2, button_width width, alert_type type)
    : title_(title != nullptr ? title : ""),
      text_(text != nullptr ? text : ""),
      buttons_(Labels(button0, button1, button2)),
      type_(type) {}

bool BAlert::IsGuiThread() {
  QCoreApplication* app = QCoreApplication::instance();
  return app != nullptr && QThread::currentThread() == app->thread();
}

int32 BAlert::Go() {
  int32 answer;
  if (IsGuiThread()) {
    answer = GoModal();
  } else {
    auto request = std::make_shared<AlertRequest>(title_, text_, buttons_, type_);
    answer = request->Wait();
  }
  // The alert must come from new, and the caller must not touch it after this call.
  delete this;
  return answer;
}

int32 BAlert::GoModal() {
  std::vector<QAbstractButton*> made;
  std::unique_ptr<QMessageBox> box(MakeBox(title_, text_, buttons_, type_, &made));
  box->exec();
  return IndexOf(made, box->clickedButton());
}
