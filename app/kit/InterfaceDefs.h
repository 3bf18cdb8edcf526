// The interface kit's small vocabulary on Qt: colours and tints, the bold and
// plain fonts, rectangle conversion and string truncation. Frames are pixel
// geometry with both edges included, so BRect(40, 70, 140, 100) covers 101 by
// 31 pixels. Font sizes are pixel sizes (the original drew at 72 dpi).
#pragma once

#include <QColor>
#include <QFont>
#include <QRect>
#include <QString>

#include "platform/Rect.h"
#include "platform/SupportDefs.h"

struct rgb_color {
  uint8 red;
  uint8 green;
  uint8 blue;
  uint8 alpha;
};

enum color_which {
  B_PANEL_BACKGROUND_COLOR = 1,
  B_PANEL_TEXT_COLOR = 10,
  B_MENU_BACKGROUND_COLOR = 2,
};

// Tints: below 1 lightens towards white, above 1 darkens towards black.
constexpr float B_LIGHTEN_MAX_TINT = 0.0f;
constexpr float B_LIGHTEN_2_TINT = 0.385f;
constexpr float B_LIGHTEN_1_TINT = 0.590f;
constexpr float B_NO_TINT = 1.0f;
constexpr float B_DARKEN_1_TINT = 1.147f;
constexpr float B_DARKEN_2_TINT = 1.295f;
constexpr float B_DARKEN_3_TINT = 1.407f;
constexpr float B_DARKEN_4_TINT = 1.555f;
constexpr float B_DARKEN_MAX_TINT = 2.0f;

rgb_color ui_color(color_which which);
rgb_color tint_color(rgb_color color, float tint);
rgb_color make_color(uint8 red, uint8 green, uint8 blue, uint8 alpha = 255);
QColor ToQColor(rgb_color color);

// Frames: a BRect with both edges included and the Qt rectangle of the same
// pixels.
QRect ToQRect(const BRect& frame);
BRect ToBRect(const QRect& rect);

// The system's plain and bold fonts at a pixel size.
QFont PlainFont(float size = 12.0f);
QFont BoldFont(float size = 12.0f);

enum truncation_mode {
  B_TRUNCATE_END = 0,
  B_TRUNCATE_BEGINNING = 1,
  B_TRUNCATE_MIDDLE = 2,
};

// The text cut (with an ellipsis) to at most width pixels in font; the text
// itself when it fits.
QString TruncateString(const QString& text, truncation_mode mode, int width, const QFont& font);
