// Texts of the job alerts: a string-table entry with its one "%s" filled.
// The entries come from a language file, which is outside input, so they are
// never handed to printf: only the first "%s" is replaced, and "%%" reads as
// one percent sign; every other byte is kept as it stands.
#pragma once

#include <string>

#include "platform/SupportDefs.h"
#include "settings/TextIds.h"

std::string FillText(const char* format, const char* value);

// The string-table entry id, or "" when the table has none.
std::string TextOf(TextId id);
