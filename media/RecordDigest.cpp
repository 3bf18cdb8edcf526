#include "media/RecordDigest.h"

#include <new>

RecordDigest::RecordDigest() : metadata_(XXH3_createState()), payload_(XXH3_createState()) {
  if (metadata_ == nullptr || payload_ == nullptr) throw std::bad_alloc();
  Reset();
}

RecordDigest::~RecordDigest() {
  XXH3_freeState(metadata_);
  XXH3_freeState(payload_);
}

void RecordDigest::Reset() {
  (void)XXH3_64bits_reset(metadata_);
  (void)XXH3_64bits_reset(payload_);
}

void RecordDigest::AddMetadata(const void* data, size_t size) {
  if (size > 0) (void)XXH3_64bits_update(metadata_, data, size);
}

void RecordDigest::AddPayload(const void* data, size_t size) {
  if (size > 0) (void)XXH3_64bits_update(payload_, data, size);
}

uint64 RecordDigest::Metadata() const { return XXH3_64bits_digest(metadata_); }

uint64 RecordDigest::Payload() const { return XXH3_64bits_digest(payload_); }
