// BNode: an open node (file, directory, link or other) and its typed
// attributes, kept as Linux extended attributes (docs/formats.md).
// A BNode never follows a symbolic link in the last component: a BNode on
// a link is the link itself (an O_PATH descriptor), which lists no
// attributes and takes none.
#pragma once

#include <string>
#include <vector>

#include "platform/EntryRef.h"
#include "platform/Statable.h"
#include "platform/StorageDefs.h"
#include "platform/SupportDefs.h"

class BDirectory;
class BEntry;

class BNode : public BStatable {
 public:
  BNode();
  explicit BNode(const entry_ref* ref);
  explicit BNode(const BEntry* entry);
  explicit BNode(const char* path);
  BNode(const BDirectory* dir, const char* path);
  BNode(const BNode& other);
  BNode& operator=(const BNode& other);
  ~BNode() override;

  status_t InitCheck() const { return status_; }
  status_t SetTo(const entry_ref* ref);
  status_t SetTo(const BEntry* entry);
  status_t SetTo(const char* path);
  status_t SetTo(const BDirectory* dir, const char* path);
  void Unset();

  status_t GetStat(struct stat* st) const override;

  // Reads from offset of the value into buffer; the type argument is not
  // checked. Returns the bytes read (0 past the end) or an error.
  ssize_t ReadAttr(const char* name, type_code type, off_t offset, void* buffer, size_t length);
  // At offset 0 replaces the whole value and its type. At a larger offset
  // the old value is kept around the written bytes (zero-filled up to
  // offset) and the type becomes type. Either way one xattr change.
  // Returns length or an error.
  ssize_t WriteAttr(const char* name, type_code type, off_t offset, const void* buffer,
                    size_t length);
  status_t RemoveAttr(const char* name);
  status_t GetAttrInfo(const char* name, attr_info* info);
  // Names in the file system's order; buffer holds B_ATTR_NAME_LENGTH
  // bytes; B_ENTRY_NOT_FOUND after the last.
  status_t GetNextAttrName(char* buffer);
  status_t RewindAttrs();

  // A duplicate of the node's descriptor, or an error.
  int Dup() const;

  // Writes the node's data and metadata through to the device (a folder:
  // its entries), so that they outlast a crash of the machine.
  status_t Sync();

 protected:
  status_t AcquireNodeFd(int* fd, bool* closeIt) const override;
  // Takes over fd; pathOnly says it was opened with O_PATH.
  status_t Adopt(int fd, bool pathOnly);
  // Leaves the node unset with error as its InitCheck; returns error.
  status_t Fail(status_t error);
  int Fd() const { return fd_; }

 private:
  status_t ReadValue(const char* name, std::vector<uint8>* value, type_code* type,
                     size_t* dataLength) const;
  status_t LoadAttrNames();
  bool IsLink() const;

  int fd_ = -1;
  bool pathOnly_ = false;
  status_t status_ = B_NO_INIT;
  std::vector<std::string> attrNames_;
  size_t nextAttr_ = 0;
  bool attrNamesLoaded_ = false;
};
