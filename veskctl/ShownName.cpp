#include "veskctl/ShownName.h"

#include "platform/TextValidation.h"

namespace {

// The escape letter of a control byte that has one, or 0.
char EscapeLetter(unsigned char byte) {
  switch (byte) {
    case '\a':
      return 'a';
    case '\b':
      return 'b';
    case '\t':
      return 't';
    case '\n':
      return 'n';
    case '\v':
      return 'v';
    case '\f':
      return 'f';
    case '\r':
      return 'r';
    case '\\':
      return '\\';
    default:
      return 0;
  }
}

void AppendOctal(unsigned char byte, std::string* shown) {
  shown->push_back('\\');
  shown->push_back(char('0' + (byte >> 6)));
  shown->push_back(char('0' + ((byte >> 3) & 7)));
  shown->push_back(char('0' + (byte & 7)));
}

// The length of the UTF-8 sequence that a lead byte begins; 0 for a byte
// that begins none.
size_t SequenceLength(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// Whether a well-formed two-byte sequence is a C1 control (U+0080..U+009F).
bool IsC1Control(const unsigned char* sequence, size_t length) {
  return length == 2 && sequence[0] == 0xC2 && sequence[1] < 0xA0;
}

}  // namespace

std::string ShownName(const std::string& name) {
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(name.data());
  std::string shown;
  shown.reserve(name.size());
  size_t at = 0;
  while (at < name.size()) {
    unsigned char byte = bytes[at];
    if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
      shown.push_back(char(byte));
      at++;
      continue;
    }
    if (char letter = EscapeLetter(byte)) {
      shown.push_back('\\');
      shown.push_back(letter);
      at++;
      continue;
    }
    size_t length = SequenceLength(byte);
    bool whole = length > 0 && at + length <= name.size() && IsValidUtf8(bytes + at, length);
    if (whole && !IsC1Control(bytes + at, length)) {
      shown.append(name, at, length);
      at += length;
      continue;
    }
    // A control byte, the bytes of a C1 control, or a byte that is no UTF-8.
    size_t count = whole ? length : 1;
    for (size_t i = 0; i < count; i++) AppendOctal(bytes[at + i], &shown);
    at += count;
  }
  return shown;
}
