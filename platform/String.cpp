/*
 * Keeps the text in one std::string, taking null pointers as empty text.
 */
#include "platform/String.h"

#include <cstring>

BString::BString(const char* text, int32 maxLength) {
  if (text == nullptr || maxLength <= 0) return;
  // strnlen looks at no more than maxLength bytes, so text needs no NUL within them.
  text_.assign(text, strnlen(text, static_cast<size_t>(maxLength)));
}

BString& BString::operator=(const char* text) { return SetTo(text); }

BString& BString::SetTo(const char* text) {
  text_ = text != nullptr ? text : "";
  return *this;
}

BString& BString::operator+=(const char* text) {
  if (text != nullptr) text_ += text;
  return *this;
}

BString& BString::operator+=(const BString& other) {
  text_ += other.text_;
  return *this;
}

BString& BString::Truncate(int32 newLength) {
  // Truncate only shortens; a negative or larger length changes nothing.
  if (newLength >= 0 && static_cast<size_t>(newLength) < text_.size()) {
    text_.resize(static_cast<size_t>(newLength));
  }
  return *this;
}
