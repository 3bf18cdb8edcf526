// Playing a completion sound through libcanberra. Where no sound service
// answers, or the file is not a playable sound, nothing is played and
// nothing fails.
#pragma once

#include "platform/SupportDefs.h"

// Plays the sound file at path and waits until it has played (at most
// maxWait microseconds). B_OK when it played; otherwise the reason it did
// not (B_ENTRY_NOT_FOUND, B_UNSUPPORTED for no service or no sound).
status_t play_sound_file(const char* path, bigtime_t maxWait = 120000000);
