/*
 * Converts icons between one-byte palette indexes and ARGB images. color_map_entry defines the
 * palette by arithmetic, and both directions of the conversion rely on it, so they agree.
 */
#include "app/kit/ColorMap.h"

#include <vector>

namespace {

constexpr int kCubeSize = 216;
constexpr int kGreyCount = 39;  // indexes 216 to 254

}  // namespace

QRgb color_map_entry(uint8 index) {
  if (index == kTransparentIndex) return qRgba(0, 0, 0, 0);
  if (index < kCubeSize) {
    // Index 100 gives red 2, green 16 % 6 = 4 and blue 4, which is the colour (102, 204, 204).
    int red = index / 36, green = (index / 6) % 6, blue = index % 6;
    return qRgb(red * 51, green * 51, blue * 51);
  }
  int step = index - kCubeSize;
  // Step 0 is black, step 19 gives 4845 / 38 = 127, and step 38 reaches exactly 255.
  int grey = step * 255 / (kGreyCount - 1);
  return qRgb(grey, grey, grey);
}

uint8 nearest_color_index(QRgb color) {
  if (qAlpha(color) < 128) return kTransparentIndex;
  int best = 0;
  // Larger than the greatest possible distance, 3 * 255 * 255 = 195075.
  int bestDistance = 1 << 30;
  for (int index = 0; index < kTransparentIndex; index++) {
    QRgb entry = color_map_entry(static_cast<uint8>(index));
    int dr = qRed(entry) - qRed(color), dg = qGreen(entry) - qGreen(color),
        db = qBlue(entry) - qBlue(color);
    int distance = dr * dr + dg * dg + db * db;
    // A strict comparison keeps the lowest index on a tie: black maps to 0 rather than 216, white
    // to 215 rather than 254.
    if (distance < bestDistance) {
      bestDistance = distance;
      best = index;
    }
  }
  return static_cast<uint8>(best);
}

QImage icon_from_color_map(const void* bytes, size_t size, int side) {
  if (bytes == nullptr || side <= 0 || size != static_cast<size_t>(side) * side) return QImage();
  const uint8* pixels = static_cast<const uint8*>(bytes);
  QImage image(side, side, QImage::Format_ARGB32);
  for (int y = 0; y < side; y++) {
    for (int x = 0; x < side; x++) image.setPixel(x, y, color_map_entry(pixels[y * side + x]));
  }
  return image;
}

std::vector<uint8> icon_to_color_map(const QImage& image, int side) {
  QImage scaled = image.scaled(side, side, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                      .convertToFormat(QImage::Format_ARGB32);
  std::vector<uint8> bytes(static_cast<size_t>(side) * side);
  for (int y = 0; y < side; y++) {
    for (int x = 0; x < side; x++) bytes[y * side + x] = nearest_color_index(scaled.pixel(x, y));
  }
  return bytes;
}
