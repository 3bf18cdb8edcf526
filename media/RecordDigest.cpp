#include "media/RecordDigest.h"

#include <new>

// On x86 the library picks the widest vector unit the processor has (the
// plain entry points are built for the oldest); the checksums are the same.
#if (defined(__x86_64__) || defined(__i386__)) && __has_include(<xxh_x86dispatch.h>)
#define XXH_DISPATCH_DISABLE_REPLACE
#include <xxh_x86dispatch.h>
#define RECORD_DIGEST_DISPATCH 1
#endif

namespace {

void Update(XXH3_state_t* state, const void* data, size_t size) {
#ifdef RECORD_DIGEST_DISPATCH
  (void)XXH3_64bits_update_dispatch(state, data, size);
#else
  (void)XXH3_64bits_update(state, data, size);
#endif
}

}  // namespace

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
  if (size > 0) Update(metadata_, data, size);
}

void RecordDigest::AddPayload(const void* data, size_t size) {
  if (size > 0) Update(payload_, data, size);
}

uint64 RecordDigest::Metadata() const { return XXH3_64bits_digest(metadata_); }

uint64 RecordDigest::Payload() const { return XXH3_64bits_digest(payload_); }
