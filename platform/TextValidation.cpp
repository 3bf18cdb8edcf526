#include "platform/TextValidation.h"

#include <cstring>

namespace {

// Length of the UTF-8 sequence that starts with lead, 0 for a byte that
// cannot start one.
size_t SequenceLength(uint8 lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

bool IsContinuation(uint8 byte) { return (byte & 0xC0) == 0x80; }

// strchr would find the terminator itself, so zero is tested first.
bool IsFlag(char c) { return c != '\0' && strchr("-+ #0", c) != nullptr; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsConversion(char c) { return c != '\0' && strchr("diouxXeEfFgGaAcsp", c) != nullptr; }

}  // namespace

bool IsValidUtf8(const void* bytes, size_t length) {
  const uint8* text = static_cast<const uint8*>(bytes);
  size_t index = 0;
  while (index < length) {
    uint8 lead = text[index];
    size_t count = SequenceLength(lead);
    if (count == 0 || count > length - index) return false;
    for (size_t i = 1; i < count; i++) {
      if (!IsContinuation(text[index + i])) return false;
    }
    if (count == 3) {
      uint8 second = text[index + 1];
      if (lead == 0xE0 && second < 0xA0) return false;  // overlong
      if (lead == 0xED && second > 0x9F) return false;  // surrogate
    } else if (count == 4) {
      uint8 second = text[index + 1];
      if (lead == 0xF0 && second < 0x90) return false;  // overlong
      if (lead == 0xF4 && second > 0x8F) return false;  // above U+10FFFF
    }
    index += count;
  }
  return true;
}

bool GetFormatConversions(const char* text, std::vector<std::string>* conversions) {
  conversions->clear();
  for (const char* p = text; *p != '\0'; p++) {
    if (*p != '%') continue;
    const char* start = p++;
    if (*p == '%') continue;
    while (IsFlag(*p)) p++;
    while (IsDigit(*p)) p++;
    if (*p == '.') {
      p++;
      while (IsDigit(*p)) p++;
    }
    // Length modifiers: h, hh, l, ll, L, j, z, t.
    if (*p == 'h' || *p == 'l') {
      char modifier = *p++;
      if (*p == modifier) p++;
    } else if (*p == 'L' || *p == 'j' || *p == 'z' || *p == 't') {
      p++;
    }
    // Positional arguments, '*' widths, %n and anything unknown are refused.
    if (!IsConversion(*p)) return false;
    conversions->emplace_back(start, p + 1);
  }
  return true;
}
