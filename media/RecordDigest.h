// RecordDigest: the two XXH3-64 checksums of one file record that its
// `tandro:record` extension holds: one over the payload bytes as they lie in
// the stream, one over the rest of the record (metadata).
#pragma once

#include <xxhash.h>

#include <cstddef>

#include "platform/SupportDefs.h"

class RecordDigest {
 public:
  RecordDigest();
  ~RecordDigest();
  RecordDigest(const RecordDigest&) = delete;
  RecordDigest& operator=(const RecordDigest&) = delete;

  void Reset();
  void AddMetadata(const void* data, size_t size);
  void AddPayload(const void* data, size_t size);
  uint64 Metadata() const;
  uint64 Payload() const;

 private:
  XXH3_state_t* metadata_;
  XXH3_state_t* payload_;
};
