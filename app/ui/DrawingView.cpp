#include "app/ui/DrawingView.h"

#include <QFontMetricsF>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "app/kit/InterfaceDefs.h"
#include "app/ui/TabPage.h"

namespace {

// The two lines, copied once per run on the first opening.
const QString& FirstLine() {
  static const QString line = StringText(kTextAboutCopyright);
  return line;
}

const QString& SecondLine() {
  static const QString line = StringText(kTextThanks);
  return line;
}

}  // namespace

DrawingView::DrawingView(int width, int height)
    : width_(width), height_(height), x1_(width - 1), x2_(width - 1 + 55) {
  FirstLine();
  SecondLine();
}

void DrawingView::TitleStart(float cx, float cy, float w, float a, float d, float angle, float* x,
                             float* y) {
  // With y growing downwards, turning the way the text turns lowers the
  // polar angle of the offset from the centre.
  float dx = -w / 2, dy = (a - d) / 2;
  double theta = angle * M_PI / 180.0;
  double radius = std::hypot(dx, dy);
  double polar = std::fmod(std::atan2(dy, dx) - theta, 2 * M_PI);
  *x = cx + static_cast<float>(radius * std::cos(polar));
  *y = cy + static_cast<float>(radius * std::sin(polar));
}

QFont DrawingView::FittedTitleFont(const QString& title, int size) const {
  // The title grows past the box's width at its full size in wider fonts
  // and longer translations: it stops growing where it would touch the
  // margins.
  QFont font = PlainFont(24);
  font.setPixelSize(std::max(1, size));
  float room = width_ - 2 * kTitleMargin;
  while (font.pixelSize() > 1 && QFontMetricsF(font).horizontalAdvance(title) > room)
    font.setPixelSize(font.pixelSize() - 1);
  return font;
}

void DrawingView::Draw(QImage& picture) {
  QPainter painter(&picture);
  painter.setRenderHint(QPainter::TextAntialiasing);
  float right = width_ - 1, bottom = height_ - 1;
  painter.fillRect(QRect(0, 0, width_, height_), Qt::white);
  float cx = std::trunc(right / 2), cy = std::trunc(bottom / 2);

  drawnAngle_ = angle_;
  drawnSize_ = titleSize_;
  if (titleSize_ >= 1) {
    QString title = StringText(kTextTandroBackup);
    QFont font = FittedTitleFont(title, static_cast<int>(titleSize_));
    QFontMetricsF metrics(font);
    float x, y;
    drawnTitleWidth_ = metrics.horizontalAdvance(title);
    TitleStart(cx, cy, drawnTitleWidth_, metrics.ascent(), metrics.descent(), angle_, &x, &y);
    painter.save();
    painter.setFont(font);
    painter.setPen(QColor(0, 180, 0));
    painter.translate(x, y);
    painter.rotate(-angle_);  // Qt turns clockwise on screen, the font anticlockwise
    painter.drawText(QPointF(0, 0), title);
    painter.restore();
  }

  painter.setPen(Qt::black);
  if (!scrolling_) {
    if (angle_ - 20 < 0) {
      scrolling_ = true;
    } else {
      angle_ -= 20;
      titleSize_ += 4;
    }
  }
  if (scrolling_) {
    QFont plain = PlainFont(12);
    painter.setFont(plain);
    painter.drawText(QPointF(x1_, bottom - 35), FirstLine());
    painter.drawText(QPointF(x2_, bottom - 20), SecondLine());
    x1_ -= 4;
    x2_ -= 4;
    if (x1_ + QFontMetricsF(plain).horizontalAdvance(FirstLine()) < 0) {
      titleSize_ = 0;
      angle_ = 340;
      scrolling_ = false;
      x1_ = right;
      x2_ = right + 28;
    }
  }
}
