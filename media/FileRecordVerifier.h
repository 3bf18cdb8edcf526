// FileRecordVerifier: the file medium's verify of one record held in memory.
// Its own FileBacker reads the record body from a buffer instead of the
// backup file, so that every check (data inflated and compared, size, the
// node's end, attributes under the guarded-attribute rules, metadata, link
// text, the record's checksums) is the one VerifyFile makes on the medium.
// A long compressed payload may first be proven equal on several workers.
#pragma once

#include <memory>
#include <string>

#include "media/FileBacker.h"
#include "media/RecordVerifier.h"

class FileRecordVerifier : public RecordVerifier {
 public:
  // The medium's compression mode, byte order and attribute rules.
  FileRecordVerifier(int32 compression, bool swapOnRead, bool allAttributes,
                     const std::string& restoreRoot);
  ~FileRecordVerifier() override;

  [[nodiscard]] status_t Verify(const char* path, const uint8* body, size_t size) override;
  // A long compressed payload is then inflated in pieces on the workers
  // (ChunkedPayloadCheck); what it cannot prove is inflated as VerifyFile
  // does.
  void ShareWorkers(CompressionPool* pool) override;
  int64 BodyRead() const override;

 private:
  class MemoryMedium;
  std::unique_ptr<MemoryMedium> medium_;
};
