// ShownName: a name as veskctl lists it, one a line. Bytes that would break
// the line or drive the terminal are written as C-style backslash escapes
// (as GNU ls -b does); well-formed UTF-8 text is shown as it is.
#pragma once

#include <string>

// The name with "\\" for a backslash; "\a", "\b", "\t", "\n", "\v", "\f" and
// "\r" for those control bytes; and "\" with three octal digits for every
// other control byte (below 0x20, 0x7f), for each byte of a C1 control
// character (U+0080 to U+009F) and for each byte that is not part of
// well-formed UTF-8.
std::string ShownName(const std::string& name);
