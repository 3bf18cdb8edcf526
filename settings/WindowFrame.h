// The window-frame rule: every window (but the main one) keeps its last
// frame in "window settings" under its class name. Its constructor builds
// the window with the frame its creator gives, then asks StoredWindowFrame;
// when that answers true it moves the window's top-left corner to (left,
// top) and resizes it to Width() × Height() of the stored frame. Its
// QuitRequested saves the current frame with SaveWindowFrame, whose result
// never decides whether the window closes.
#pragma once

#include "platform/Rect.h"

class GPreferences;

// The frame stored under key, when there is one that a screen can show
// (finite numbers, not inverted, no edge beyond ±100000 pixels).
bool StoredWindowFrame(GPreferences& settings, const char* key, BRect* frame);
bool StoredWindowFrame(const char* key, BRect* frame);  // from gWindSettings

// Writes frame under key; a failure is not reported.
void SaveWindowFrame(GPreferences& settings, const char* key, BRect frame);
void SaveWindowFrame(const char* key, BRect frame);  // to gWindSettings
