/*
 * Keeps a picture that Pulse redraws and paintEvent merely copies to the screen, so a repaint
 * between pulses shows the last drawing again.
 */
#include "app/ui/AboutView.h"

#include <QKeyEvent>

#include <QPainter>

AboutView::AboutView(QWidget* parent, int width, int height, std::function<void()> close)
    : QWidget(parent),
      picture_(width, height, QImage::Format_RGB32),
      drawing_(width, height),
      close_(std::move(close)) {
  setObjectName("AboutView");
  // A new QImage has undefined pixels, and a paint may come before the first pulse.
  picture_.fill(Qt::white);
  setGeometry(0, 0, width, height);
  setFocusPolicy(Qt::StrongFocus);
  setFocus();
}

void AboutView::Pulse() {
  drawing_.Draw(picture_);
  update();
}

void AboutView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.drawImage(QPoint(0, 0), picture_);
}

void AboutView::mousePressEvent(QMouseEvent*) {
  if (close_) close_();
}

void AboutView::keyPressEvent(QKeyEvent* event) {
  if (event->key() != Qt::Key_Escape) {
    // Passed on so that other keys keep the default handling, which lets the parent see them.
    QWidget::keyPressEvent(event);
    return;
  }
  if (close_) close_();
}
