// AboutView: the about box's content. On every pulse it lets its
// DrawingView draw into an offscreen picture of its size and then shows that
// picture; a click anywhere or Escape closes the window.
#pragma once

#include <QImage>
#include <QWidget>
#include <functional>

#include "app/ui/DrawingView.h"

class AboutView : public QWidget {
 public:
  AboutView(QWidget* parent, int width, int height, std::function<void()> close);

  void Pulse();
  const DrawingView& Drawing() const { return drawing_; }
  const QImage& Picture() const { return picture_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  // Escape closes the box as a click does.
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QImage picture_;
  DrawingView drawing_;
  std::function<void()> close_;
};
