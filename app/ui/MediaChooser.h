// MediaChooser: picks one media item; OK sends 'Meda' with the string
// "media" (its name) to the requesting window.
#pragma once

#include "app/ui/RecordChooser.h"

class MediaChooser : public RecordChooser {
 public:
  MediaChooser(BRect frame, BWindow* target);

 protected:
  bool Report() override;
};
