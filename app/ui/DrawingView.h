// DrawingView: what the about box draws on each pulse, into an offscreen
// picture: the program's title turning about its middle while it grows, then
// two lines scrolling from right to left along the bottom, and again.
#pragma once

#include <QFont>
#include <QString>

#include <QImage>
#include <QString>

class DrawingView {
 public:
  // bounds: the size of the picture drawn into.
  DrawingView(int width, int height);

  // Draws one frame into picture (of the view's size) and advances.
  void Draw(QImage& picture);

  float Angle() const { return angle_; }
  float TitleSize() const { return titleSize_; }
  bool Scrolling() const { return scrolling_; }
  float FirstLineX() const { return x1_; }
  float SecondLineX() const { return x2_; }
  // What the last Draw used for the title.
  float DrawnAngle() const { return drawnAngle_; }
  float DrawnSize() const { return drawnSize_; }
  // The title's width as last drawn: its size is held down so that the
  // title keeps a margin of kTitleMargin on either side.
  float DrawnTitleWidth() const { return drawnTitleWidth_; }
  static constexpr float kTitleMargin = 10;

  // The title's baseline start for a title of width w, ascent a and descent d
  // turned by angle degrees about centre (cx, cy).
  static void TitleStart(float cx, float cy, float w, float a, float d, float angle, float* x,
                         float* y);

 private:
  // The title's font at size, smaller where it would not fit between the
  // margins.
  QFont FittedTitleFont(const QString& title, int size) const;

  int width_;
  int height_;
  float angle_ = 340;
  float titleSize_ = 1;
  bool scrolling_ = false;
  float x1_;
  float x2_;
  float drawnAngle_ = 0;
  float drawnSize_ = 0;
  float drawnTitleWidth_ = 0;
};
