/*
 * Builds JSON strings and arrays by appending to a std::string. String copies a whole UTF-8
 * sequence at a time, as measured by Utf8Length, and StringArray joins its results.
 */
#include "veskctl/JsonText.h"

#include <cstdio>

namespace {

// The length of the valid UTF-8 sequence at text[at], 0 when it is none.
size_t Utf8Length(const std::string& text, size_t at) {
  unsigned char lead = (unsigned char)text[at];
  // The top bits of the lead byte give the length: 0xC3 >> 5 is 6, so two bytes. A continuation
  // byte such as 0x80 fits no case and gives 0.
  size_t length = lead < 0x80         ? 1
                  : (lead >> 5) == 6  ? 2
                  : (lead >> 4) == 14 ? 3
                  : (lead >> 3) == 30 ? 4
                                      : 0;
  if (length == 0 || at + length > text.size()) return 0;
  for (size_t i = 1; i < length; i++) {
    if (((unsigned char)text[at + i] & 0xC0) != 0x80) return 0;
  }
  return length;
}

std::string Escaped(unsigned char c) {
  char buffer[8];
  snprintf(buffer, sizeof(buffer), "\\u%04x", c);
  return buffer;
}

}  // namespace

std::string JsonText::String(const std::string& text) {
  std::string json = "\"";
  for (size_t i = 0; i < text.size();) {
    unsigned char c = (unsigned char)text[i];
    if (c == '"' || c == '\\') {
      json += '\\';
      json += (char)c;
      i++;
    } else if (c < 0x20) {
      json += Escaped(c);
      i++;
    } else {
      size_t length = Utf8Length(text, i);
      if (length == 0) {
        json += Escaped(c);
        i++;
      } else {
        json.append(text, i, length);
        i += length;
      }
    }
  }
  return json + "\"";
}

std::string JsonText::StringArray(const std::vector<std::string>& texts) {
  std::string json = "[";
  for (size_t i = 0; i < texts.size(); i++) json += (i > 0 ? "," : "") + String(texts[i]);
  return json + "]";
}
