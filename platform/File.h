// BFile: the data of a regular file (or a device), read and written as a
// BPositionIO. Opening never follows a symbolic link in the last component
// (B_LINK_LIMIT); a directory is refused (B_IS_A_DIRECTORY). Files are
// created with mode 0666 less the umask. A copy shares the open file and
// its position (a duplicated descriptor).
// Threads: one thread at a time, copies included (they share the position).
#pragma once

#include "platform/DataIO.h"
#include "platform/Node.h"
#include "platform/StorageDefs.h"

class BFile : public BNode, public BPositionIO {
 public:
  BFile();
  BFile(const entry_ref* ref, uint32 openMode);
  BFile(const BEntry* entry, uint32 openMode);
  BFile(const char* path, uint32 openMode);
  BFile(const BDirectory* dir, const char* path, uint32 openMode);
  BFile(const BFile& other);
  BFile& operator=(const BFile& other);
  ~BFile() override;

  status_t SetTo(const entry_ref* ref, uint32 openMode);
  status_t SetTo(const BEntry* entry, uint32 openMode);
  status_t SetTo(const char* path, uint32 openMode);
  status_t SetTo(const BDirectory* dir, const char* path, uint32 openMode);
  void Unset();

  bool IsReadable() const;
  bool IsWritable() const;

  // Reads and writes at the file's own position (B_OPEN_AT_END appends).
  [[nodiscard]] ssize_t Read(void* buffer, size_t size) override;
  [[nodiscard]] ssize_t Write(const void* buffer, size_t size) override;
  [[nodiscard]] ssize_t ReadAt(off_t position, void* buffer, size_t size) override;
  [[nodiscard]] ssize_t WriteAt(off_t position, const void* buffer, size_t size) override;
  [[nodiscard]] off_t Seek(off_t position, uint32 whence) override;
  [[nodiscard]] off_t Position() const override;
  [[nodiscard]] status_t SetSize(off_t size) override;
  [[nodiscard]] status_t GetSize(off_t* size) const override;

 private:
  uint32 mode_ = 0;
};
