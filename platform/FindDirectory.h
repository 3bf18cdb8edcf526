// find_directory: the standard folders. B_USER_SETTINGS_DIRECTORY is
// $XDG_CONFIG_HOME when that is an absolute path, else ~/.config;
// B_USER_CACHE_DIRECTORY likewise $XDG_CACHE_HOME, else ~/.cache;
// B_USER_DIRECTORY is the home folder ($HOME, else the password entry).
#pragma once

#include "platform/SupportDefs.h"

class BPath;
class BVolume;

enum directory_which {
  B_USER_DIRECTORY = 3000,
  B_USER_CACHE_DIRECTORY = 3005,
  B_USER_SETTINGS_DIRECTORY = 3006,
};

// With createIt, missing folders are made (mode 0700). The volume argument
// is accepted for the platform's signature and ignored: Linux has one tree.
status_t find_directory(directory_which which, BPath* path, bool createIt = false,
                        BVolume* volume = nullptr);
