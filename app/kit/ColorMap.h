// The 8-bit colour map of the application's icons ('ICON' 32×32 and 'MICN'
// 16×16 resources, one byte per pixel). Indexes 0–215 are a 6×6×6 colour
// cube (index = 36·r + 6·g + b, each step 51), 216–254 a ramp of greys from
// black to white, and 255 is transparent. docs/icons.md describes it.
#pragma once

#include <QImage>
#include <vector>

#include "platform/SupportDefs.h"

constexpr uint8 kTransparentIndex = 255;

// The colour of an index (transparent for 255).
QRgb color_map_entry(uint8 index);
// The index nearest to a colour; fully or mostly transparent gives 255.
uint8 nearest_color_index(QRgb color);
// A square icon of side×side pixels from its bytes; a null image when size
// is not side×side.
QImage icon_from_color_map(const void* bytes, size_t size, int side);
// The bytes of an image (scaled to side×side).
std::vector<uint8> icon_to_color_map(const QImage& image, int side);
