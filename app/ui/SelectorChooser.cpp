/*
 * Sets up the common record chooser for the selector family and nothing else.
 */
#include "app/ui/SelectorChooser.h"

SelectorChooser::SelectorChooser(BRect frame, BWindow* target)
    : RecordChooser(frame, "SelectorChooser", kTextSelectorChooser, RecordFamily::kSelectors,
                    target, false) {}
