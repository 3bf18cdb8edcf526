/*
 * Computes the kit's colours and tints and converts its colours, frames, fonts and truncation
 * modes to their Qt counterparts. The functions keep no state, and tint_color applies one formula
 * to each of red, green and blue.
 */
#include "app/kit/InterfaceDefs.h"

#include <QFontMetrics>

rgb_color make_color(uint8 red, uint8 green, uint8 blue, uint8 alpha) {
  return rgb_color{red, green, blue, alpha};
}

rgb_color ui_color(color_which which) {
  switch (which) {
    case B_PANEL_TEXT_COLOR:
      return make_color(0, 0, 0);
    case B_MENU_BACKGROUND_COLOR:
    case B_PANEL_BACKGROUND_COLOR:
    // Any value without a case of its own gets the panel grey.
    default:
      return make_color(216, 216, 216);
  }
}

namespace {

uint8 TintComponent(uint8 value, float tint) {
  float result;
  if (tint <= 1.0f) {
    // Lighten: tint 1 keeps the value, tint 0 gives white.
    result = 255.0f - (255.0f - value) * tint;
  } else {
    // Darken: tint 1 keeps the value, tint 2 gives black.
    result = value * (2.0f - tint);
  }
  if (result < 0.0f) result = 0.0f;
  if (result > 255.0f) result = 255.0f;
  // Adding a half before the cast rounds to the nearest value: 216 at tint 1.295 is 216 * 0.705 =
  // 152.28, giving 152, and at 0.590 it is 255 - 39 * 0.590 = 231.99, giving 232.
  return static_cast<uint8>(result + 0.5f);
}

}  // namespace

rgb_color tint_color(rgb_color color, float tint) {
  if (tint < 0.0f) tint = 0.0f;
  if (tint > 2.0f) tint = 2.0f;
  // Alpha passes through, so tinting never changes transparency.
  return make_color(TintComponent(color.red, tint), TintComponent(color.green, tint),
                    TintComponent(color.blue, tint), color.alpha);
}

QColor ToQColor(rgb_color color) { return QColor(color.red, color.green, color.blue, color.alpha); }

QRect ToQRect(const BRect& frame) {
  return QRect(static_cast<int>(frame.left), static_cast<int>(frame.top), frame.IntegerWidth() + 1,
               frame.IntegerHeight() + 1);
}

BRect ToBRect(const QRect& rect) {
  // Undoes the added pixel of ToQRect: left 40 and width 101 give right edge 140.
  return BRect(rect.left(), rect.top(), rect.left() + rect.width() - 1,
               rect.top() + rect.height() - 1);
}

QFont PlainFont(float size) {
  QFont font;
  font.setPixelSize(static_cast<int>(size + 0.5f));
  font.setBold(false);
  return font;
}

QFont BoldFont(float size) {
  QFont font = PlainFont(size);
  font.setBold(true);
  return font;
}

QString TruncateString(const QString& text, truncation_mode mode, int width, const QFont& font) {
  Qt::TextElideMode elide = Qt::ElideRight;
  if (mode == B_TRUNCATE_BEGINNING) elide = Qt::ElideLeft;
  if (mode == B_TRUNCATE_MIDDLE) elide = Qt::ElideMiddle;
  return QFontMetrics(font).elidedText(text, elide, width);
}
