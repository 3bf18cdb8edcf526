// NewMediaWindow: makes a media item; OK reports 'Meda' with the pointer
// "media" (a new GMedia) to the media list window.
#pragma once

#include "app/ui/MediaEditor.h"

class NewMediaWindow : public MediaEditor {
 public:
  explicit NewMediaWindow(BWindow* list);

 protected:
  std::unique_ptr<BMessage> Validate() override;
};
