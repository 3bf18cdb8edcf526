#include "platform/NodeAttributes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/AttributeCodec.h"
#include "platform/LinuxNode.h"
#include "platform/Node.h"
#include "platform/TypeConstants.h"

namespace {

// Linux's largest xattr name list and value.
constexpr size_t kListCapacity = 65536;
constexpr size_t kValueCapacity = AttributeCodec::kMaxXattrValueSize;

// A descriptor of the node that takes xattr calls, or its /proc path.
class XattrHandle {
 public:
  explicit XattrHandle(int fd) : fd_(fd) {
    int flags = fcntl(fd, F_GETFL);
    if (flags >= 0 && (flags & O_PATH) != 0) path_ = linux_node::ProcPath(fd);
  }
  ~XattrHandle() { close(fd_); }

  ssize_t List(char* list, size_t size) const {
    return path_.empty() ? flistxattr(fd_, list, size) : listxattr(path_.c_str(), list, size);
  }
  ssize_t Get(const char* name, void* value, size_t size) const {
    return path_.empty() ? fgetxattr(fd_, name, value, size)
                         : getxattr(path_.c_str(), name, value, size);
  }

 private:
  int fd_;
  std::string path_;
};

bool NoXattrSupport(int error) { return error == ENOTSUP || error == ENOSYS; }

}  // namespace

status_t read_node_attributes(const BNode* node, NodeAttributeVisitor* visitor) {
  if (node == nullptr || visitor == nullptr) return B_BAD_VALUE;
  int fd = node->Dup();
  if (fd < 0) return fd;
  XattrHandle handle(fd);
  struct stat st;
  if (fstat(fd, &st) != 0) return status_from_last_errno();
  if (S_ISLNK(st.st_mode)) return B_OK;

  thread_local std::vector<char> list(kListCapacity);
  thread_local std::vector<uint8> value(kValueCapacity);
  ssize_t listed = handle.List(list.data(), list.size());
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
    ssize_t size = handle.Get(xattr.c_str(), value.data(), value.size());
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
