// SettingsFolder: settles the folder "Tandro Backup Settings" in the user
// settings directory as Vesk's start-up does, for the programs that run the
// jobs without Vesk: the folder is made when missing, the item store and the
// three settings stores are bound to it, and the default selector
// "all files" is added when it is missing.
// Threads: binds process-wide stores; call it once at start-up, before any
// job's thread.
#pragma once

#include <string>

#include "platform/Path.h"
#include "platform/SupportDefs.h"

inline constexpr const char* kSettingsFolderName = "Tandro Backup Settings";

// B_OK with *folder set; otherwise the status and in *problem the text to
// show (the string-table text of the first store that could not be bound,
// or the start-up's fatal text). A read-only settings volume is refused:
// without a window nobody can pick another place.
status_t SettleSettingsFolder(BPath* folder, std::string* problem);

// Adds the selector "all files" ("name == *", no filter directories) to
// "selectors.db" unless an item of that name exists. B_OK, or the first
// failing status (the caller says so and goes on without it); a damaged
// "selectors.db" is moved aside (a DamageNotice says so) and a new one made.
[[nodiscard]] status_t EnsureDefaultSelector();
