/*
 * Builds alert texts in one left-to-right pass, and turns a missing format, value or table entry
 * into an empty string.
 */
#include "jobs/JobText.h"

#include "settings/StringTable.h"

std::string FillText(const char* format, const char* value) {
  std::string text;
  if (format == nullptr) return text;
  bool filled = false;
  for (const char* c = format; *c != '\0'; c++) {
    if (c[0] == '%' && c[1] == '%') {
      text += '%';
      c++;
    } else if (!filled && c[0] == '%' && c[1] == 's') {
      // The value is not scanned again, so a "%s" inside it stays as text.
      text += value ? value : "";
      filled = true;
      c++;
    } else {
      text += *c;
    }
  }
  return text;
}

std::string TextOf(TextId id) {
  const char* text = LoadString(id);
  return text ? text : "";
}
