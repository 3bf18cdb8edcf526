#include "app/ui/SelectorChooser.h"

SelectorChooser::SelectorChooser(BRect frame, BWindow* target)
    : RecordChooser(frame, "SelectorChooser", 68, RecordFamily::kSelectors, target, false) {}
