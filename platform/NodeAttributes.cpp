#include "platform/NodeAttributes.h"

#include <sys/stat.h>
#include <sys/xattr.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/AttributeCodec.h"
#include "platform/LinuxNode.h"
#include "platform/Node.h"
#include "platform/NodeDescriptor.h"
#include "platform/TypeConstants.h"

namespace {

// First tries use small buffers: the kernel allocates (and clears) as much
// as the caller offers, so offering Linux's largest sizes every time costs
// more than the occasional second call for a large list or value.
constexpr size_t kFirstTry = 1024;
constexpr int kSizeRetries = 8;

// Reads with the buffer as it is; when that is too small, asks for the size
// and tries again (the value may grow in between).
template <typename Buffer, typename Call>
ssize_t ReadWhole(Buffer* buffer, Call call) {
  if (buffer->size() < kFirstTry) buffer->resize(kFirstTry);
  ssize_t count = call(buffer->data(), buffer->size());
  for (int attempt = 0; count < 0 && errno == ERANGE && attempt < kSizeRetries; attempt++) {
    ssize_t size = call(nullptr, 0);
    if (size < 0) return size;
    buffer->resize(static_cast<size_t>(size) + kFirstTry);
    count = call(buffer->data(), buffer->size());
  }
  return count;
}

// The node's descriptor for xattr calls, or, for an O_PATH descriptor
// (which takes none), its /proc path.
class XattrHandle {
 public:
  explicit XattrHandle(int fd) : fd_(fd) {}
  void UseProcPath() { path_ = linux_node::ProcPath(fd_); }

  // The whole name list into `list` (grown as needed).
  ssize_t ListAll(std::vector<char>* list) const {
    return ReadWhole(list, [this](char* buffer, size_t size) {
      return path_.empty() ? flistxattr(fd_, buffer, size) : listxattr(path_.c_str(), buffer, size);
    });
  }
  // One whole value into `value` (grown as needed).
  ssize_t GetAll(const char* name, std::vector<uint8>* value) const {
    return ReadWhole(value, [this, name](uint8* buffer, size_t size) {
      return path_.empty() ? fgetxattr(fd_, name, buffer, size)
                           : getxattr(path_.c_str(), name, buffer, size);
    });
  }

 private:
  int fd_;
  std::string path_;
};

bool NoXattrSupport(int error) { return error == ENOTSUP || error == ENOSYS; }

}  // namespace

status_t read_node_attributes(const BNode* node, NodeAttributeVisitor* visitor) {
  if (node == nullptr || visitor == nullptr) return B_BAD_VALUE;
  int fd = node_descriptor(node);
  if (fd < 0) return B_NO_INIT;
  XattrHandle handle(fd);
  thread_local std::vector<char> list;
  thread_local std::vector<uint8> value;
  ssize_t listed = handle.ListAll(&list);
  if (listed < 0 && errno == EBADF) {
    // An O_PATH node: a link keeps no attributes, anything else is reached
    // through /proc.
    struct stat st;
    if (fstat(fd, &st) != 0) return status_from_last_errno();
    if (S_ISLNK(st.st_mode)) return B_OK;
    handle.UseProcPath();
    listed = handle.ListAll(&list);
  }
  if (listed < 0) {
    if (NoXattrSupport(errno)) return B_OK;
    return status_from_last_errno();
  }

  std::string name;
  std::string xattr;
  for (size_t start = 0; start < static_cast<size_t>(listed);) {
    const char* listedName = list.data() + start;
    size_t length = strnlen(listedName, static_cast<size_t>(listed) - start);
    start += length + 1;
    if (!AttributeCodec::AttributeNameFor(std::string(listedName, length), &name)) continue;
    bool typed = false;
    if (AttributeCodec::XattrNameFor(name.c_str(), &xattr, &typed) != B_OK) continue;
    ssize_t size = handle.GetAll(xattr.c_str(), &value);
    if (size < 0) {
      if (errno == ENODATA || NoXattrSupport(errno)) continue;  // gone meanwhile
      return status_from_last_errno();
    }
    type_code type = B_RAW_TYPE;
    size_t dataLength = static_cast<size_t>(size);
    if (typed) AttributeCodec::Decode(value.data(), dataLength, &type, &dataLength);
    status_t status = visitor->VisitAttribute(name.c_str(), type, value.data(), dataLength);
    if (status != B_OK) return status;
  }
  return B_OK;
}

ssize_t write_node_attribute(BNode* node, const char* name, type_code type, const void* data,
                             size_t size) {
  int fd = node_descriptor(node);
  if (fd < 0) return B_NO_INIT;
  if (data == nullptr && size > 0) return B_BAD_VALUE;
  if (size > AttributeCodec::kMaxXattrValueSize) return B_BAD_VALUE;
  std::string xattr;
  bool typed = false;
  status_t status = AttributeCodec::XattrNameFor(name, &xattr, &typed);
  if (status != B_OK) return status;
  if (!typed && type != B_RAW_TYPE) return B_BAD_TYPE;
  thread_local std::vector<uint8> stored;
  const uint8* bytes = static_cast<const uint8*>(data);
  if (typed) {
    stored = AttributeCodec::Encode(type, bytes, size);
  } else {
    stored.assign(bytes, bytes + size);
  }
  if (fsetxattr(fd, xattr.c_str(), stored.data(), stored.size(), 0) == 0)
    return static_cast<ssize_t>(size);
  // An O_PATH node (a link takes none): BNode knows the way.
  if (errno == EBADF) return node->WriteAttr(name, type, 0, data, size);
  return status_from_last_errno();
}

bool attribute_write_may_be_refused(const char* name, status_t status) {
  const char* prefix = AttributeCodec::kFullNamePrefix;
  if (name == nullptr || strncmp(name, prefix, strlen(prefix)) != 0) return false;
  if (strncmp(name + strlen(prefix), "user.", 5) == 0) return false;
  return status == B_PERMISSION_DENIED || status == B_NOT_ALLOWED || status == B_UNSUPPORTED ||
         status == B_BAD_VALUE;
}
