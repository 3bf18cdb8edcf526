// BNodeInfo: the file type of a node, its attribute "BEOS:TYPE" (a MIME
// string with its NUL, type B_MIME_STRING_TYPE).
#pragma once

#include "platform/SupportDefs.h"

class BNode;

class BNodeInfo {
 public:
  BNodeInfo() = default;
  explicit BNodeInfo(BNode* node) { SetTo(node); }

  status_t SetTo(BNode* node);
  status_t InitCheck() const { return status_; }

  // type holds B_MIME_TYPE_LENGTH bytes.
  status_t GetType(char* type) const;
  // A null type removes it.
  status_t SetType(const char* type);

  static constexpr const char* kTypeAttribute = "BEOS:TYPE";

 private:
  BNode* node_ = nullptr;
  status_t status_ = B_NO_INIT;
};
