#include "settings/WindowFrame.h"

#include <cmath>

#include "settings/GPreferences.h"

namespace {

constexpr float kLargestCoordinate = 100000.0f;

bool IsShowable(float coordinate) {
  return std::isfinite(coordinate) && std::fabs(coordinate) <= kLargestCoordinate;
}

}  // namespace

bool StoredWindowFrame(GPreferences& settings, const char* key, BRect* frame) {
  BRect stored;
  if (settings.FindRect(key, stored) != B_OK) return false;
  // The store is a file any program may write: a frame no window can take
  // counts as absent.
  if (!IsShowable(stored.left) || !IsShowable(stored.top) || !IsShowable(stored.right) ||
      !IsShowable(stored.bottom) || !stored.IsValid()) {
    return false;
  }
  *frame = stored;
  return true;
}

bool StoredWindowFrame(const char* key, BRect* frame) {
  return StoredWindowFrame(gWindSettings, key, frame);
}

void SaveWindowFrame(GPreferences& settings, const char* key, BRect frame) {
  settings.AddRect(key, frame);
}

void SaveWindowFrame(const char* key, BRect frame) { SaveWindowFrame(gWindSettings, key, frame); }
