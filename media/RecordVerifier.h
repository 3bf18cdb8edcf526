// RecordVerifier: compares one record body, read off the medium into memory,
// with the node at its path, on a worker thread of the verify pass
// (Backer::MakeRecordVerifier). It never touches the medium.
#pragma once

#include <cstddef>

#include "platform/SupportDefs.h"

class CompressionPool;

class RecordVerifier {
 public:
  virtual ~RecordVerifier() = default;
  // What the medium's VerifyFile would answer for the record body of `size`
  // bytes at `body` (from after its fileMagicHeader to the end of its
  // attribute block; bytes after that are not read).
  [[nodiscard]] virtual status_t Verify(const char* path, const uint8* body, size_t size) = 0;
  // The pass's workers, which Verify (run on one of them) may share the
  // work of one long record with.
  virtual void ShareWorkers(CompressionPool*) {}
  // How many bytes of the body the last Verify read: as far as VerifyFile
  // reads on the medium, which stops at the first difference it finds.
  virtual int64 BodyRead() const { return 0; }
};
