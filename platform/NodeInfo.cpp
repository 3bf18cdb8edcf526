/*
 * Reads and writes a node's MIME type as one attribute of a BNode that it borrows: SetTo keeps the
 * pointer without owning it, so the node has to outlive its use here. After a failed SetTo the
 * other calls return that status.
 */
#include "platform/NodeInfo.h"

#include <cstring>

#include "platform/Node.h"
#include "platform/TypeConstants.h"

status_t BNodeInfo::SetTo(BNode* node) {
  node_ = nullptr;
  if (node == nullptr || node->InitCheck() != B_OK) return status_ = B_BAD_VALUE;
  node_ = node;
  return status_ = B_OK;
}

status_t BNodeInfo::GetType(char* type) const {
  if (status_ != B_OK) return status_;
  if (type == nullptr) return B_BAD_VALUE;
  attr_info info;
  status_t status = node_->GetAttrInfo(kTypeAttribute, &info);
  if (status != B_OK) return status;
  if (info.size <= 0 || info.size > static_cast<off_t>(B_MIME_TYPE_LENGTH)) return B_BAD_DATA;
  char text[B_MIME_TYPE_LENGTH];
  ssize_t read = node_->ReadAttr(kTypeAttribute, B_MIME_STRING_TYPE, 0, text, sizeof(text));
  if (read < 0) return static_cast<status_t>(read);
  if (read == 0) return B_BAD_DATA;
  size_t length = strnlen(text, static_cast<size_t>(read));
  // True only when the buffer came back full without a NUL; a shorter value lacking one is
  // accepted and terminated below.
  if (length >= B_MIME_TYPE_LENGTH) return B_BAD_DATA;
  memcpy(type, text, length);
  type[length] = '\0';
  return B_OK;
}

status_t BNodeInfo::SetType(const char* type) {
  if (status_ != B_OK) return status_;
  if (type == nullptr) {
    status_t status = node_->RemoveAttr(kTypeAttribute);
    return status == B_ENTRY_NOT_FOUND ? B_OK : status;
  }
  size_t length = strlen(type);
  if (length >= B_MIME_TYPE_LENGTH) return B_BAD_VALUE;
  // The NUL is stored too: "text/plain" has to be written as 11 bytes.
  ssize_t written = node_->WriteAttr(kTypeAttribute, B_MIME_STRING_TYPE, 0, type, length + 1);
  if (written < 0) return static_cast<status_t>(written);
  return written == static_cast<ssize_t>(length + 1) ? B_OK : B_ERROR;
}
