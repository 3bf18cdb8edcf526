/*
 * Hands frame loads and saves straight on to the shared settings functions.
 */
#include "app/ui/SettingsFrameStore.h"

#include "settings/WindowFrame.h"

bool SettingsFrameStore::LoadFrame(const char* name, BRect* frame) {
  return StoredWindowFrame(name, frame);
}

void SettingsFrameStore::SaveFrame(const char* name, const BRect& frame) {
  SaveWindowFrame(name, frame);
}
