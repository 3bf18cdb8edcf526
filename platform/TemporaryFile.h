// TemporaryFile: a private scratch file (mkstemp, mode 0600) in a chosen
// folder, removed when the object goes, however the work that used it ends.
#pragma once

#include <string>

#include "platform/SupportDefs.h"

class TemporaryFile {
 public:
  TemporaryFile() = default;
  ~TemporaryFile();
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  // Makes folder/prefixXXXXXX open for reading and writing.
  [[nodiscard]] status_t Create(const std::string& folder, const char* prefix);
  // Closes and removes the file (also done by the destructor).
  void Remove();

  int Descriptor() const { return fd_; }
  const std::string& Path() const { return path_; }

  // The folder for temporary files: $TMPDIR when set, else "/tmp".
  static std::string Folder();
  // Bytes free for this process in the file system holding folder, or a
  // negative status.
  static int64 FreeBytesIn(const std::string& folder);

 private:
  int fd_ = -1;
  std::string path_;
};
