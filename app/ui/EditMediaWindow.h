// EditMediaWindow: changes a media item of the list window in place; OK
// reports 'Cmpt' so that the list redraws.
#pragma once

#include "app/ui/MediaEditor.h"

class GMedia;

class EditMediaWindow : public MediaEditor {
 public:
  // The media item stays the list window's.
  EditMediaWindow(BWindow* list, GMedia* media);

 protected:
  std::unique_ptr<BMessage> Validate() override;

 private:
  GMedia* media_;
};
