// JsonText: the few pieces of JSON that veskctl's --json output is made of
// (strings escaped as RFC 8259 asks; bytes that are not UTF-8 are written as
// \u00XX of their value so that every name comes out as valid JSON).
#pragma once

#include <string>
#include <vector>

class JsonText {
 public:
  static std::string String(const std::string& text);
  // ["a","b"] from the strings.
  static std::string StringArray(const std::vector<std::string>& texts);
};
