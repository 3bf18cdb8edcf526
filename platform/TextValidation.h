// Checks on texts that come from outside the program (language files, text
// sources): well-formed UTF-8, and the printf conversions a format text asks
// for, so that a translated format can be held against the original before it
// is ever handed to a printf-style function.
#pragma once

#include <string>
#include <vector>

#include "platform/SupportDefs.h"

// True when the bytes are well-formed UTF-8: no stray continuation bytes, no
// truncated or overlong sequences, no surrogates, nothing above U+10FFFF.
bool IsValidUtf8(const void* bytes, size_t length);

// Collects the printf conversions of a zero-terminated text in order, each as
// written ("%s", "%.2d", "%ld"); "%%" is a literal percent sign and is not
// collected. Returns false when a '%' does not begin a complete conversion.
bool GetFormatConversions(const char* text, std::vector<std::string>* conversions);
