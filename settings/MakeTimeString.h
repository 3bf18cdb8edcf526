// MakeTimeString: the short text of a "When" schedule value, as the
// Automate tab shows it: " 9:05 PM {MWF}". The hour is bits 8–15, the
// minute bits 0–7, the days bits 22 (Sunday) down to 16 (Saturday).
#pragma once

#include <cstddef>
#include <string>

#include "platform/SupportDefs.h"

// Writes the text into buffer, cut to fit size bytes (always terminated).
void MakeTimeString(char* buffer, size_t size, uint32 value);
std::string MakeTimeString(uint32 value);
