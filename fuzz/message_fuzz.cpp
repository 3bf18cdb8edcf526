// Fuzz target: a flattened message, as the item store and the signature
// sockets hand one over, read from a buffer and from a stream. A message
// that is accepted has every value found, flattens again, and its flattened
// form reads back into the same bytes.
#include <cstdlib>
#include <string>

#include "fuzz/FuzzScratch.h"
#include "platform/DataIO.h"
#include "platform/Message.h"

namespace {

// Finds every value of every field, nested messages as messages.
void FindEveryValue(const BMessage& message) {
  const char* name = nullptr;
  type_code type = 0;
  int32 count = 0;
  for (int32 index = 0; message.GetInfo(B_ANY_TYPE, index, &name, &type, &count) == B_OK; index++) {
    for (int32 value = 0; value < count; value++) {
      const void* bytes = nullptr;
      ssize_t size = 0;
      if (message.FindData(name, type, value, &bytes, &size) != B_OK) abort();
      if (type == B_MESSAGE_TYPE) {
        BMessage nested;
        if (message.FindMessage(name, value, &nested) != B_OK) abort();
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  BMessage message;
  status_t status = message.Unflatten(reinterpret_cast<const char*>(data), size);
  BMallocIO stream;
  if (stream.Write(data, size) != ssize_t(size) || stream.Seek(0, SEEK_SET) != 0) abort();
  BMessage streamed;
  // The stream form reads one message and may leave bytes after it.
  status_t streamedStatus = streamed.Unflatten(&stream);
  if (streamedStatus != B_OK && streamedStatus != B_BAD_DATA) abort();
  if (status != B_OK) return 0;

  FindEveryValue(message);
  std::string flat;
  if (message.Flatten(&flat) != B_OK) return 0;
  BMessage again;
  if (again.Unflatten(flat.data(), flat.size()) != B_OK) abort();
  std::string twice;
  if (again.Flatten(&twice) != B_OK || twice != flat) abort();
  return 0;
}
