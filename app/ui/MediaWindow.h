// MediaWindow: the list of media items ("media.db") with New, Edit and
// Delete.
#pragma once

#include "app/ui/RecordListWindow.h"

class MediaWindow : public RecordListWindow {
 public:
  explicit MediaWindow(BRect frame);

 protected:
  BWindow* MakeNewWindow() override;
  BWindow* MakeEditWindow(BArchivable* record) override;
};
