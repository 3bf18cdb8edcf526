/*
 * Polls the application's top-level widgets from a timer, which goes on firing inside the modal
 * loop of an alert while the test's own call is blocked there. Each visible box not seen before is
 * recorded and then answered by a click.
 */
#include "app/ui/AlertRecorder_testutil.h"

#include <QAbstractButton>
#include <QApplication>

#include "app/kit/KitTest_testutil.h"

AlertRecorder::AlertRecorder(std::string pictureName) : pictureName_(std::move(pictureName)) {
  timer_.setInterval(2);
  QObject::connect(&timer_, &QTimer::timeout, [this]() { Look(); });
  timer_.start();
}

AlertRecorder::~AlertRecorder() { timer_.stop(); }

void AlertRecorder::Look() {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    QMessageBox* box = qobject_cast<QMessageBox*>(widget);
    if (box == nullptr || !box->isVisible() || box->property("recorded").toBool()) continue;
    // Marked before the click, since the box may still be visible on a later tick and must not be
    // recorded or answered twice.
    box->setProperty("recorded", true);
    if (alerts_.empty() && !pictureName_.empty()) save_test_picture(box, pictureName_);
    alerts_.push_back({box->windowTitle().toStdString(), box->text().toStdString(), box->icon()});
    // The first button stays the choice when no label matches the answer.
    QAbstractButton* chosen = box->buttons().isEmpty() ? nullptr : box->buttons().front();
    for (QAbstractButton* button : box->buttons()) {
      if (!answer_.empty() && button->text().toStdString() == answer_) chosen = button;
    }
    if (chosen != nullptr) chosen->click();
  }
}

std::vector<std::string> AlertRecorder::Texts() const {
  std::vector<std::string> texts;
  for (const SeenAlert& alert : alerts_) texts.push_back(alert.text);
  return texts;
}
