/*
 * Holds one descriptor for a file system node and reads, writes, lists and removes its attributes
 * through Linux xattr calls. The SetTo overloads lead to the one that takes an entry, which opens
 * the node and hands the descriptor to Adopt; from then on this object owns it until Unset closes
 * it. Attribute calls translate the name with AttributeCodec, then use the descriptor or its /proc
 * path. Listing works from a snapshot of names, loaded at the first GetNextAttrName and dropped by
 * RewindAttrs or Unset.
 */
#include "platform/Node.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/AttributeCodec.h"
#include "platform/Directory.h"
#include "platform/Entry.h"
#include "platform/LinuxNode.h"
#include "platform/TypeConstants.h"

namespace {

// Size and content take two system calls, and another process may enlarge the value or list
// between them. This bounds the tries; when they run out the caller gets B_BUSY.
constexpr int kSizeRetries = 8;

// xattr calls on a descriptor; an O_PATH descriptor takes no xattr calls
// before Linux 6.13, so those go through its /proc path (the same inode).
ssize_t GetXattr(int fd, bool pathOnly, const char* name, void* value, size_t size) {
  if (!pathOnly) return fgetxattr(fd, name, value, size);
  return getxattr(linux_node::ProcPath(fd).c_str(), name, value, size);
}

int SetXattr(int fd, bool pathOnly, const char* name, const void* value, size_t size) {
  // Flags of 0 let the call create the attribute or replace an existing one.
  if (!pathOnly) return fsetxattr(fd, name, value, size, 0);
  return setxattr(linux_node::ProcPath(fd).c_str(), name, value, size, 0);
}

ssize_t ListXattrs(int fd, bool pathOnly, char* list, size_t size) {
  if (!pathOnly) return flistxattr(fd, list, size);
  return listxattr(linux_node::ProcPath(fd).c_str(), list, size);
}

int RemoveXattr(int fd, bool pathOnly, const char* name) {
  if (!pathOnly) return fremovexattr(fd, name);
  return removexattr(linux_node::ProcPath(fd).c_str(), name);
}

// A missing attribute, or a file system that keeps none, is "not found".
status_t AttrStatus(int error) {
  if (error == ENODATA || error == ENOTSUP) return B_ENTRY_NOT_FOUND;
  return status_from_errno(error);
}

}  // namespace

BNode::BNode() = default;

// Constructors cannot return a status, so a failed SetTo shows only in InitCheck.
BNode::BNode(const entry_ref* ref) { SetTo(ref); }

BNode::BNode(const BEntry* entry) { SetTo(entry); }

BNode::BNode(const char* path) { SetTo(path); }

BNode::BNode(const BDirectory* dir, const char* path) { SetTo(dir, path); }

BNode::BNode(const BNode& other) { *this = other; }

// The copy gets a descriptor of its own, so either object can be unset without closing the
// other's. The attribute listing is not copied and starts from the beginning. Self-assignment must
// return early, because Unset would close the very descriptor that is to be duplicated.
BNode& BNode::operator=(const BNode& other) {
  if (this == &other) return *this;
  Unset();
  if (other.status_ != B_OK) {
    status_ = other.status_;
    return *this;
  }
  int fd = other.Dup();
  // Dup returns its error in place of a descriptor, and that value becomes this node's status.
  if (fd < 0) {
    status_ = fd;
    return *this;
  }
  Adopt(fd, other.pathOnly_);
  return *this;
}

BNode::~BNode() { Unset(); }

void BNode::Unset() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  pathOnly_ = false;
  status_ = B_NO_INIT;
  attrNames_.clear();
  nextAttr_ = 0;
  attrNamesLoaded_ = false;
}

status_t BNode::Adopt(int fd, bool pathOnly) {
  // Closes the descriptor held so far, so the one passed in must not be the one this node already
  // holds.
  Unset();
  fd_ = fd;
  pathOnly_ = pathOnly;
  return status_ = B_OK;
}

status_t BNode::Fail(status_t error) {
  // Must come before the assignment below, since Unset sets the status to B_NO_INIT.
  Unset();
  return status_ = error;
}

status_t BNode::SetTo(const entry_ref* ref) {
  BEntry entry(ref);
  return SetTo(&entry);
}

status_t BNode::SetTo(const char* path) {
  BEntry entry(path);
  return SetTo(&entry);
}

status_t BNode::SetTo(const BDirectory* dir, const char* path) {
  BEntry entry(dir, path);
  return SetTo(&entry);
}

status_t BNode::SetTo(const BEntry* entry) {
  Unset();
  if (entry == nullptr) return status_ = B_BAD_VALUE;
  if (entry->InitCheck() != B_OK) return status_ = entry->InitCheck();
  int fd = -1;
  // O_PATH needs no read permission on the node itself, and does not really open a device or fifo.
  // The price is that the descriptor takes no reads or writes, hence the true passed to Adopt.
  status_t status = entry->Open(O_PATH, 0, &fd);
  if (status != B_OK) return status_ = status;
  return Adopt(fd, true);
}

status_t BNode::GetStat(struct stat* st) const {
  if (status_ != B_OK) return status_;
  if (st == nullptr) return B_BAD_VALUE;
  return fstat(fd_, st) == 0 ? B_OK : status_from_last_errno();
}

status_t BNode::AcquireNodeFd(int* fd, bool* closeIt) const {
  // The caller only borrows the descriptor: closeIt is false because the node still owns it, and
  // the number is valid only until the node is unset or set anew.
  if (status_ != B_OK) return status_;
  *fd = fd_;
  *closeIt = false;
  return B_OK;
}

int BNode::Dup() const {
  if (status_ != B_OK) return status_;
  // Unlike plain dup, this marks the new descriptor close-on-exec in the same step, so a program
  // started from another thread cannot inherit it.
  int fd = fcntl(fd_, F_DUPFD_CLOEXEC, 0);
  return fd >= 0 ? fd : status_from_last_errno();
}

status_t BNode::Sync() {
  if (status_ != B_OK) return status_;
  if (pathOnly_) return B_BAD_VALUE;  // a link has no data of its own to write
  return fsync(fd_) == 0 ? B_OK : status_from_last_errno();
}

bool BNode::IsLink() const {
  struct stat st;
  return fstat(fd_, &st) == 0 && S_ISLNK(st.st_mode);
}

// Fetches the whole stored value and says how many bytes at its front are the attribute's data.
// Callers must go by dataLength and not by the vector's size, which for a typed attribute is that
// of the encoded form.
status_t BNode::ReadValue(const char* name, std::vector<uint8>* value, type_code* type,
                          size_t* dataLength) const {
  if (status_ != B_OK) return status_;
  std::string xattr;
  bool typed = false;
  status_t status = AttributeCodec::XattrNameFor(name, &xattr, &typed);
  if (status != B_OK) return status;
  if (IsLink()) return B_ENTRY_NOT_FOUND;
  for (int attempt = 0; attempt < kSizeRetries; attempt++) {
    // With a size of 0 the kernel copies nothing and returns the size the value has now.
    ssize_t size = GetXattr(fd_, pathOnly_, xattr.c_str(), nullptr, 0);
    if (size < 0) return AttrStatus(errno);
    value->resize(static_cast<size_t>(size));
    ssize_t read = GetXattr(fd_, pathOnly_, xattr.c_str(), value->data(), value->size());
    if (read < 0 && errno == ERANGE) continue;  // grew in between
    if (read < 0) return AttrStatus(errno);
    // The value may also have shrunk since the size was asked, so cut the buffer to what was read.
    value->resize(static_cast<size_t>(read));
    if (typed) {
      AttributeCodec::Decode(value->data(), value->size(), type, dataLength);
    } else {
      *type = B_RAW_TYPE;
      *dataLength = value->size();
    }
    return B_OK;
  }
  return B_BUSY;
}

ssize_t BNode::ReadAttr(const char* name, type_code, off_t offset, void* buffer, size_t length) {
  if (offset < 0 || (buffer == nullptr && length > 0)) return B_BAD_VALUE;
  std::vector<uint8> value;
  type_code type = 0;
  size_t dataLength = 0;
  status_t status = ReadValue(name, &value, &type, &dataLength);
  if (status != B_OK) return status;
  if (static_cast<uint64>(offset) >= dataLength) return 0;
  // No underflow here, as offset is below dataLength. With 10 bytes of data, offset 6 and length
  // 8, 4 bytes are available and 4 are returned.
  size_t available = dataLength - static_cast<size_t>(offset);
  size_t count = length < available ? length : available;
  if (count > 0) memcpy(buffer, value.data() + offset, count);
  return static_cast<ssize_t>(count);
}

ssize_t BNode::WriteAttr(const char* name, type_code type, off_t offset, const void* buffer,
                         size_t length) {
  if (status_ != B_OK) return status_;
  if (offset < 0 || (buffer == nullptr && length > 0)) return B_BAD_VALUE;
  // Testing length first keeps the subtraction from wrapping, and comparing offset with the
  // remainder avoids a sum that could overflow. If the limit were 100, a length of 40 would allow
  // offsets up to 60.
  if (length > AttributeCodec::kMaxXattrValueSize ||
      static_cast<uint64>(offset) > AttributeCodec::kMaxXattrValueSize - length) {
    return B_BAD_VALUE;
  }
  std::string xattr;
  bool typed = false;
  status_t status = AttributeCodec::XattrNameFor(name, &xattr, &typed);
  if (status != B_OK) return status;
  // An untyped attribute is stored as bare bytes with no room for a type, so only the raw type is
  // accepted.
  if (!typed && type != B_RAW_TYPE) return B_BAD_TYPE;
  if (IsLink()) return B_UNSUPPORTED;

  const uint8* bytes = static_cast<const uint8*>(buffer);
  std::vector<uint8> data(bytes, bytes + length);
  // An xattr can only be replaced as a whole, so a write further in rebuilds the value from the
  // old data. A missing attribute counts as empty here; other read errors stop the write before
  // anything changes.
  if (offset > 0) {
    std::vector<uint8> old;
    type_code oldType = 0;
    size_t oldLength = 0;
    status = ReadValue(name, &old, &oldType, &oldLength);
    if (status != B_OK && status != B_ENTRY_NOT_FOUND) return status;
    if (status != B_OK) oldLength = 0;
    size_t end = static_cast<size_t>(offset) + length;
    data.assign(old.begin(), old.begin() + oldLength);
    // With 3 old bytes, offset 5 and length 2, end is 7: bytes 3 and 4 become zero and the new
    // ones land at 5 and 6. With 10 old bytes nothing is resized, and bytes 7 to 9 survive.
    if (data.size() < end) data.resize(end, 0);
    if (length > 0) memcpy(data.data() + offset, bytes, length);
  }
  std::vector<uint8> stored = typed ? AttributeCodec::Encode(type, data.data(), data.size()) : data;
  if (SetXattr(fd_, pathOnly_, xattr.c_str(), stored.data(), stored.size()) != 0) {
    return status_from_last_errno();
  }
  // Reports the caller's bytes, not the size of the encoded or merged value.
  return static_cast<ssize_t>(length);
}

status_t BNode::RemoveAttr(const char* name) {
  if (status_ != B_OK) return status_;
  std::string xattr;
  bool typed = false;
  status_t status = AttributeCodec::XattrNameFor(name, &xattr, &typed);
  if (status != B_OK) return status;
  if (IsLink()) return B_ENTRY_NOT_FOUND;
  if (RemoveXattr(fd_, pathOnly_, xattr.c_str()) != 0) return AttrStatus(errno);
  return B_OK;
}

// Reads the entire value even though only type and size are wanted, because for typed attributes
// both come from decoding it.
status_t BNode::GetAttrInfo(const char* name, attr_info* info) {
  if (info == nullptr) return B_BAD_VALUE;
  std::vector<uint8> value;
  type_code type = 0;
  size_t dataLength = 0;
  status_t status = ReadValue(name, &value, &type, &dataLength);
  if (status != B_OK) return status;
  info->type = type;
  info->size = static_cast<off_t>(dataLength);
  return B_OK;
}

// Fills the snapshot that GetNextAttrName walks. The loaded flag is set only on success, so after
// an error the next call tries again; a link or a file system without xattrs counts as a
// successful, empty list.
status_t BNode::LoadAttrNames() {
  attrNames_.clear();
  nextAttr_ = 0;
  if (IsLink()) {
    attrNamesLoaded_ = true;
    return B_OK;
  }
  std::vector<char> list;
  bool loaded = false;
  for (int attempt = 0; attempt < kSizeRetries && !loaded; attempt++) {
    ssize_t size = ListXattrs(fd_, pathOnly_, nullptr, 0);
    if (size < 0 && (errno == ENOTSUP || errno == ENOSYS)) {
      list.clear();  // no xattrs on this file system: no attributes
      loaded = true;
      break;
    }
    if (size < 0) return status_from_last_errno();
    list.resize(static_cast<size_t>(size));
    ssize_t read = ListXattrs(fd_, pathOnly_, list.data(), list.size());
    if (read < 0 && errno == ERANGE) continue;
    if (read < 0) return status_from_last_errno();
    list.resize(static_cast<size_t>(read));
    loaded = true;
  }
  if (!loaded) return B_BUSY;
  // The kernel returns names back to back, each ended by a zero byte. For "user.a" and "user.b",
  // 14 bytes in all, the first name spans 0 to 6, the second 7 to 13, and start then reaches 14
  // and ends the loop.
  size_t start = 0;
  while (start < list.size()) {
    size_t end = start;
    while (end < list.size() && list[end] != '\0') end++;
    std::string name;
    // Names the codec does not accept as attributes are left out of the listing without an error.
    if (AttributeCodec::AttributeNameFor(std::string(list.data() + start, end - start), &name)) {
      attrNames_.push_back(name);
    }
    start = end + 1;
  }
  attrNamesLoaded_ = true;
  return B_OK;
}

status_t BNode::GetNextAttrName(char* buffer) {
  if (status_ != B_OK) return status_;
  if (buffer == nullptr) return B_BAD_VALUE;
  if (!attrNamesLoaded_) {
    status_t status = LoadAttrNames();
    if (status != B_OK) return status;
  }
  // The end is reported again on further calls until RewindAttrs, even if attributes were added
  // meanwhile.
  if (nextAttr_ >= attrNames_.size()) return B_ENTRY_NOT_FOUND;
  const std::string& name = attrNames_[nextAttr_++];
  memcpy(buffer, name.c_str(), name.size() + 1);
  return B_OK;
}

status_t BNode::RewindAttrs() {
  if (status_ != B_OK) return status_;
  // Dropping the names, not just the position, makes the next call list the node afresh.
  attrNames_.clear();
  nextAttr_ = 0;
  attrNamesLoaded_ = false;
  return B_OK;
}
