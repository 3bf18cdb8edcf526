// Saving a picture of a window as a PNG file, so that a person can look at
// what a window shows without a display (tests write one per window).
#pragma once

#include <string>

class QWidget;

// Writes widget's picture to folder/name.png, making the folder when
// needed; false when it could not be written.
bool save_widget_picture(QWidget* widget, const std::string& folder, const std::string& name);
