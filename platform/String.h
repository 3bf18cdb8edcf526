// BString: an owned, growable byte string that never holds a null pointer
// (String() of an empty string is ""). The device and path lists hand their
// entries out as BString objects.
#pragma once

#include <string>

#include "platform/SupportDefs.h"

class BString {
 public:
  BString() = default;
  // A null text gives the empty string.
  BString(const char* text)
      : text_(text != nullptr ? text : "") {}  // NOLINT: implicit like the platform's
  BString(const char* text, int32 maxLength);
  BString(const BString& other) = default;
  BString& operator=(const BString& other) = default;
  BString& operator=(const char* text);

  const char* String() const { return text_.c_str(); }
  int32 Length() const { return static_cast<int32>(text_.size()); }
  bool IsEmpty() const { return text_.empty(); }

  BString& SetTo(const char* text);
  BString& operator+=(const char* text);
  BString& operator+=(const BString& other);
  BString& Truncate(int32 newLength);

  bool operator==(const BString& other) const { return text_ == other.text_; }
  bool operator!=(const BString& other) const { return !(*this == other); }
  bool operator==(const char* text) const { return text_ == (text != nullptr ? text : ""); }
  bool operator!=(const char* text) const { return !(*this == text); }
  bool operator<(const BString& other) const { return text_ < other.text_; }

 private:
  std::string text_;
};
