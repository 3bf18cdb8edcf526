// SortingNotice: the one SortingWindow a window shows at a time while it
// reads or collects a long list. Showing another closes the first; closing
// is safe after the notice window has gone by itself.
#pragma once

#include "app/kit/Window.h"
#include "settings/TextIds.h"

class SortingWindow;

class SortingNotice {
 public:
  // stringId: the string-table entry to show.
  void Show(TextId stringId);
  void Close();
  // The notice while it is open, else null.
  SortingWindow* Window() const;

 private:
  SortingWindow* window_ = nullptr;
  WindowTarget target_;
};
