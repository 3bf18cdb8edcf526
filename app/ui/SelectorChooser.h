// SelectorChooser: shows the selectors; OK and Cancel both just close it.
#pragma once

#include "app/ui/RecordChooser.h"

class SelectorChooser : public RecordChooser {
 public:
  SelectorChooser(BRect frame, BWindow* target);

 protected:
  bool Report() override { return true; }
};
