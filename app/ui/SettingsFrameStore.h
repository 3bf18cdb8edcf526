// SettingsFrameStore: keeps window frames in "window settings" by the
// window-frame rule (settings/WindowFrame.h), for the interface kit's windows.
#pragma once

#include "app/kit/Window.h"

class SettingsFrameStore : public WindowFrameStore {
 public:
  bool LoadFrame(const char* name, BRect* frame) override;
  void SaveFrame(const char* name, const BRect& frame) override;
};
