/*
 * Gives the test program its one QApplication through a gtest environment, and supplies helpers
 * that run events, save pictures and search the open windows. The environment registers itself
 * during static initialization, so linking this code in is enough.
 */
#include "app/kit/KitTest_testutil.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QThread>

#include "app/kit/WidgetPicture.h"

namespace {

int gArgc = 1;
char gName[] = "kit_tests";
char* gArgv[] = {gName, nullptr};

class QtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    if (QCoreApplication::instance() == nullptr) {
      // Qt picks its platform when the QApplication is constructed, so the variable must be set
      // before that. A value already given by the caller is kept.
      qputenv("QT_QPA_PLATFORM",
              qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
      application_ = new QApplication(gArgc, gArgv);
      application_->setQuitOnLastWindowClosed(false);
    }
  }
  void TearDown() override {
    delete application_;
    application_ = nullptr;
  }

 private:
  QApplication* application_ = nullptr;
};

// gtest takes ownership of the environment, so nothing here deletes it.
const bool gRegistered = [] {
  ::testing::AddGlobalTestEnvironment(new QtEnvironment);
  return true;
}();

}  // namespace

bool pump_events_until(const std::function<bool()>& done) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > 30000) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::usleep(1000);
  }
  return true;
}

void pump_events() {
  // Handling an event may queue another, so a few rounds are run; a longer chain needs
  // pump_events_until.
  for (int i = 0; i < 5; i++) QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void save_test_picture(QWidget* widget, const std::string& name) {
  save_widget_picture(widget, std::string(TANDRO_BUILD_DIR) + "/screenshots", name);
}

QMessageBox* find_alert_box(const std::string& textPart) {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    QMessageBox* box = qobject_cast<QMessageBox*>(widget);
    if (box != nullptr && box->isVisible() &&
        box->text().toStdString().find(textPart) != std::string::npos) {
      return box;
    }
  }
  return nullptr;
}

bool window_is_gone(BWindow* window) {
  for (int32 i = 0; i < BWindow::CountWindows(); i++) {
    if (BWindow::WindowAt(i) == window) return false;
  }
  return true;
}
