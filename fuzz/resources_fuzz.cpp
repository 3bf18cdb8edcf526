// Fuzz target: a resource container, as the program's built-in resources
// and every "language" file are read. A container that is accepted lists
// only resources that load with the size its index gives, and flattens into
// a container that is accepted again.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/FuzzScratch.h"
#include "platform/Resources.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  BResources resources;
  status_t status = resources.SetTo(static_cast<const void*>(data), size);
  if (status > 0) abort();
  if (status != B_OK) return 0;
  for (int32 index = 0; index < resources.CountResources(); index++) {
    type_code type = 0;
    int32 id = 0;
    const char* name = nullptr;
    size_t length = 0;
    if (!resources.GetResourceInfo(index, &type, &id, &name, &length)) abort();
    if (name == nullptr || strlen(name) > BResources::kMaxNameLength) abort();
    size_t loaded = 0;
    const void* bytes = resources.LoadResource(type, id, &loaded);
    if (bytes == nullptr && length > 0) abort();
    if (loaded != length || !resources.HasResource(type, id)) abort();
  }
  std::vector<uint8> flat;
  if (resources.Flatten(&flat) != B_OK) abort();
  BResources again;
  if (again.SetTo(flat.data(), flat.size()) != B_OK) abort();
  if (again.CountResources() != resources.CountResources()) abort();
  return 0;
}
