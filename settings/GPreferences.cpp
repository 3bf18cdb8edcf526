/*
 * Keeps preferences as attributes of one file per settings object, with the key as attribute name.
 * Init() must succeed first: it opens or creates the file, and until then Check() makes the
 * accessors return the stored error. Integers and rectangles pass through ReadExact() and
 * WriteExact() in a fixed byte order, while strings are read by their stored length.
 * MonitorForChanges() adds a looper that calls back when the file changes, and StopMonitoring()
 * ends it before the file is closed or replaced.
 */
#include "settings/GPreferences.h"

#include <cstring>
#include <vector>

#include "platform/File.h"
#include "platform/LooperRegistry.h"
#include "platform/OS.h"
#include "platform/StorageDefs.h"
#include "platform/TypeConstants.h"
#include "settings/GPrefernecesLooper.h"

// These hold just a file name at first; Init() has to supply the folder before they can be used.
GPreferences gWindSettings("window settings");
GPreferences gBackupSettings("backup settings");
GPreferences gDaemonSettings("daemon settings");

namespace {

// Attribute names with this prefix reach other xattr namespaces; a key
// never does.
constexpr char kReservedPrefix[] = "linux:";
// Linux keeps no xattr value larger than this.
constexpr size_t kMaxValueSize = 65536;

// Stores the low byte first whatever the host's order: 258 becomes 02 01 00 00. Shifting the
// unsigned copy keeps negative values well defined.
void PutInt32(uint8* bytes, int32 value) {
  uint32 bits = static_cast<uint32>(value);
  for (int i = 0; i < 4; i++) bytes[i] = static_cast<uint8>(bits >> (8 * i));
}

int32 GetInt32(const uint8* bytes) {
  uint32 bits = 0;
  for (int i = 0; i < 4; i++) bits |= static_cast<uint32>(bytes[i]) << (8 * i);
  return static_cast<int32>(bits);
}

// Stores the float's bit pattern, not a converted number: 1.0 is 0x3F800000 and becomes 00 00 80
// 3F.
void PutFloat(uint8* bytes, float value) {
  int32 bits;
  memcpy(&bits, &value, sizeof(bits));
  PutInt32(bytes, bits);
}

float GetFloat(const uint8* bytes) {
  int32 bits = GetInt32(bytes);
  float value;
  memcpy(&value, &bits, sizeof(value));
  return value;
}

}  // namespace

GPreferences::GPreferences(const std::string& name)
    : name_(name), file_(nullptr), status_(B_NO_INIT), looper_(nullptr) {}

GPreferences::~GPreferences() {
  // Must come before the delete, because the looper was handed this file when watching started.
  StopMonitoring();
  delete file_;
}

void GPreferences::StopMonitoring() {
  if (looper_ == nullptr) return;
  looper_->StopWatching();
  if (looper_->Thread() == find_thread(nullptr)) {
    // Called from the callback itself: the loop ends after this message,
    // but a looper cannot be deleted on its own thread, so it is left.
    looper_->Quit();
  } else {
    // Waits for the looper's thread: no callback runs once this returns.
    delete looper_;
  }
  // Cleared on both paths, so a further call returns at once.
  looper_ = nullptr;
}

// May be called again to move to another folder. That also ends any monitoring, which the caller
// must then start anew.
status_t GPreferences::Init(BPath& folder) {
  StopMonitoring();
  delete file_;
  file_ = nullptr;
  path_ = folder;
  status_ = path_.Append(name_.c_str());
  if (status_ != B_OK) return status_;
  file_ = new BFile(path_.Path(), B_READ_WRITE | B_CREATE_FILE);
  status_ = file_->InitCheck();
  // Keeps the rule that the accessors rely on: when status_ is B_OK, file_ points to an open file.
  if (status_ != B_OK) {
    delete file_;
    file_ = nullptr;
  }
  return status_;
}

// Runs before file_ is touched, and the status test comes first since file_ is null after a failed
// Init(). A key such as "linux:x" is refused, but "linux" without the colon passes.
status_t GPreferences::Check(const char* key) const {
  if (status_ != B_OK) return status_;
  if (key == nullptr || key[0] == '\0') return B_BAD_VALUE;
  if (strncmp(key, kReservedPrefix, strlen(kReservedPrefix)) == 0) return B_BAD_VALUE;
  return B_OK;
}

// The size may be 16 at most, because the local array has room for one byte more than that;
// FindRect() uses it in full.
status_t GPreferences::ReadExact(const char* key, void* buffer, size_t size) {
  status_t status = Check(key);
  if (status != B_OK) return status;
  // One byte more than wanted, so that a longer value is noticed.
  uint8 bytes[17];
  ssize_t count = file_->ReadAttr(key, B_ANY_TYPE, 0, bytes, size + 1);
  if (count < 0) return static_cast<status_t>(count);
  if (static_cast<size_t>(count) < size) return static_cast<status_t>(count);
  // For a 4-byte integer the read asks for 5 bytes, so a count of 5 means that the stored value is
  // longer and of some other kind.
  if (static_cast<size_t>(count) > size) return B_BAD_DATA;
  memcpy(buffer, bytes, size);
  return B_OK;
}

status_t GPreferences::WriteExact(const char* key, type_code type, const void* buffer,
                                  size_t size) {
  status_t status = Check(key);
  if (status != B_OK) return status;
  ssize_t count = file_->WriteAttr(key, type, 0, buffer, size);
  // A failed and a partial write both become B_ERROR; the error code of WriteAttr() is not passed
  // on.
  return count == static_cast<ssize_t>(size) ? B_OK : B_ERROR;
}

status_t GPreferences::FindInt32(const char* key, int32& value) {
  uint8 bytes[4];
  status_t status = ReadExact(key, bytes, sizeof(bytes));
  if (status == B_OK) value = GetInt32(bytes);
  return status;
}

status_t GPreferences::FindRect(const char* key, BRect& rect) {
  // Four floats of 4 bytes in the order left, top, right, bottom, which must stay the same as in
  // AddRect().
  uint8 bytes[16];
  status_t status = ReadExact(key, bytes, sizeof(bytes));
  if (status == B_OK)
    rect.Set(GetFloat(bytes), GetFloat(bytes + 4), GetFloat(bytes + 8), GetFloat(bytes + 12));
  return status;
}

status_t GPreferences::FindString(const char* key, std::string& string) {
  status_t status = Check(key);
  if (status != B_OK) return status;
  attr_info info;
  status = file_->GetAttrInfo(key, &info);
  if (status != B_OK) return status;
  // Tested before the allocation, so that the stored size cannot ask for an unreasonable buffer.
  if (info.size < 0 || static_cast<uint64>(info.size) > kMaxValueSize) return B_BAD_DATA;
  std::vector<char> bytes(static_cast<size_t>(info.size));
  ssize_t count = file_->ReadAttr(key, B_ANY_TYPE, 0, bytes.data(), bytes.size());
  // Fails if the value shrank between the size query and this read.
  if (count != static_cast<ssize_t>(bytes.size())) return B_ERROR;
  // The text ends at its terminating zero, or with the value when another
  // program left the zero out.
  string.assign(bytes.data(), strnlen(bytes.data(), bytes.size()));
  return B_OK;
}

status_t GPreferences::FindString(const char* key, char* buffer, int32 length) {
  status_t status = Check(key);
  if (status != B_OK) return status;
  if (buffer == nullptr || length <= 0) return B_BAD_VALUE;
  std::string text;
  status = FindString(key, text);
  if (status != B_OK) return status;
  // The length counts the terminating zero. With length 4, "abcdef" is cut to "abc" plus the zero,
  // and the call still returns B_OK.
  size_t copied =
      text.size() < static_cast<size_t>(length) ? text.size() : static_cast<size_t>(length) - 1;
  memcpy(buffer, text.data(), copied);
  buffer[copied] = '\0';
  return B_OK;
}

status_t GPreferences::AddInt32(const char* key, int32 value) {
  uint8 bytes[4];
  PutInt32(bytes, value);
  return WriteExact(key, B_INT32_TYPE, bytes, sizeof(bytes));
}

status_t GPreferences::AddRect(const char* key, BRect rect) {
  uint8 bytes[16];
  PutFloat(bytes, rect.left);
  PutFloat(bytes + 4, rect.top);
  PutFloat(bytes + 8, rect.right);
  PutFloat(bytes + 12, rect.bottom);
  return WriteExact(key, B_RECT_TYPE, bytes, sizeof(bytes));
}

status_t GPreferences::AddString(const char* key, const char* text) {
  if (text == nullptr) return B_ERROR;
  // The terminating zero is stored too: "abc" takes 4 bytes and an empty string takes 1.
  return WriteExact(key, B_STRING_TYPE, text, strlen(text) + 1);
}

status_t GPreferences::AddString(const char* key, const std::string& string) {
  // The characters up to the first zero, then the zero.
  return AddString(key, string.c_str());
}

status_t GPreferences::Remove(const char* key) {
  status_t status = Check(key);
  if (status != B_OK) return status;
  return file_->RemoveAttr(key);
}

// The three typed names do the same thing: the key is removed whatever type its value has.
status_t GPreferences::RemoveInt32(const char* key) { return Remove(key); }
status_t GPreferences::RemoveRect(const char* key) { return Remove(key); }
status_t GPreferences::RemoveString(const char* key) { return Remove(key); }

status_t GPreferences::MonitorForChanges(void (*callback)(void*), void* cookie) {
  if (status_ != B_OK) return status_;
  node_ref node;
  status_t status = file_->GetNodeRef(&node);
  if (status != B_OK) return status;
  if (callback == nullptr) return B_ERROR;
  // Done after the checks above, so a call refused by them leaves the current monitoring running.
  StopMonitoring();
  looper_ = new GPrefernecesLooper(callback, cookie);
  looper_->Run();
  // looper_ stays set even if this fails; the next StopMonitoring() disposes of it.
  return looper_->StartWatching(node, *file_);
}
