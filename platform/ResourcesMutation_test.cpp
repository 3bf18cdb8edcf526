// Damage tests of the resource container reader: thousands of mutations of
// a small valid container, each parsed in a child with a limited address
// space, and containers whose index entries all point at one large region.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/Mutation_testutil.h"
#include "platform/Resources.h"
#include "platform/TypeConstants.h"

namespace {

// Address space for one child: 512 << 20 is 536870912 bytes, or 512 MiB. A parse that reserves
// memory by a damaged count or length runs into this bound and fails its case.
constexpr size_t kChildMemory = 512u << 20;

// Copies with memcpy because offset need not be aligned for a uint32. The value comes out in the
// host's byte order, and offset + 4 must not pass the end of bytes.
uint32 Read32(const std::string& bytes, size_t offset) {
  uint32 value;
  memcpy(&value, bytes.data() + offset, 4);
  return value;
}

// Mixes the shapes a container can hold: two resources of one type, an empty name, a longer block
// and a resource without data. The lengths 20 and 10 count the terminating zero of each string.
mutation::Artefact SampleContainer() {
  BResources resources;
  resources.MakeEmpty();
  resources.AddResource(B_STRING_TYPE, 0, "Sauvegarde en cours", 20, "entry zero");
  resources.AddResource(B_STRING_TYPE, 1, "%s de %ld", 10, "");
  resources.AddResource('ICON', 101, std::string(300, '\x11').data(), 300, "BEOS:L:STD_ICON");
  resources.AddResource('JPEG', 0, nullptr, 0, "main");
  std::vector<uint8> flat;
  resources.Flatten(&flat);
  mutation::Artefact artefact;
  artefact.bytes.assign(flat.begin(), flat.end());
  // Offset 0 is the start of the header, and 24 is the first index entry right behind it.
  artefact.hotSpots = {0, 24};
  return artefact;
}

// Everything a reader of a container does with it.
std::string ParseAndWalk(const std::string& bytes) {
  BResources resources;
  status_t status = resources.SetTo(static_cast<const void*>(bytes.data()), bytes.size());
  // The empty string means the case passed, so a refusal with a negative status is as good as a
  // clean parse.
  if (status != B_OK) return status < 0 ? "" : "SetTo gave a positive status";
  size_t total = 0;
  for (int32 index = 0; index < resources.CountResources(); index++) {
    type_code type;
    int32 id;
    const char* name;
    size_t size;
    if (!resources.GetResourceInfo(index, &type, &id, &name, &size)) return "index lost";
    size_t loaded = 0;
    // The lookup goes by type and id, not by index. It can be compared with the entry only because
    // a container with duplicate pairs is refused.
    const uint8* data = static_cast<const uint8*>(resources.LoadResource(type, id, &loaded));
    if (data == nullptr || loaded != size) return "LoadResource disagrees with the index";
    // Touching each byte, and the name up to its zero, turns a wrong pointer or length into a
    // crash of the child.
    for (size_t i = 0; i < loaded; i++) total += data[i];
    total += strlen(name);
  }
  // Whatever the reader accepts must also survive being written and read once more.
  std::vector<uint8> again;
  if (resources.Flatten(&again) != B_OK) return "a parsed container does not flatten";
  BResources reread;
  if (reread.SetTo(again.data(), again.size()) != B_OK)
    return "a flattened container does not parse";
  return total == size_t(-1) ? "unreachable" : "";
}

TEST(ResourcesMutation, MutatedContainersParseOrAreRefused) {
  mutation::Artefact artefact = SampleContainer();
  ASSERT_EQ(ParseAndWalk(artefact.bytes), "");
  mutation::Outcome outcome = mutation::RunCasesBounded(4000, kChildMemory, [&](uint32_t number) {
    return ParseAndWalk(mutation::Mutant(artefact, number));
  });
  EXPECT_TRUE(outcome.passed) << "case " << outcome.failedCase << ": " << outcome.what;
}

// A container of the largest allowed size whose index entries all name the
// same large region: what the reader keeps must stay within what the
// container holds, not count times as much.
TEST(ResourcesMutation, EntriesSharingOneRegionAreRefused) {
  struct Shape {
    const char* what;
    uint32 count;
  };
  const Shape shapes[] = {
      {"many entries, one data region", 20000},
      {"two entries, one data region", 2},
  };
  for (const Shape& shape : shapes) {
    // The heap follows the header and the index: 24 + 2 * 24 = 72 for two entries, and 480024 for
    // 20000.
    size_t heapStart = 24 + size_t(shape.count) * 24;
    // The two-entry container is 272 bytes long, so both entries claim the same 200 bytes and
    // together 400.
    size_t size = shape.count > 2 ? BResources::kMaxContainerSize : heapStart + 200;
    std::string bytes(size, 'a');
    memcpy(&bytes[0], "TNDRRSRC", 8);
    mutation::PutValue(&bytes, 8, 1, 4);
    mutation::PutValue(&bytes, 12, shape.count, 4);
    mutation::PutValue(&bytes, 16, size, 4);
    mutation::PutValue(&bytes, 20, 0, 4);
    uint32 dataLength = uint32(size - heapStart);
    // Each entry gets its own id and an empty name at a valid offset, so the shared data region is
    // the only thing left to refuse.
    for (uint32 i = 0; i < shape.count; i++) {
      size_t entry = 24 + size_t(i) * 24;
      mutation::PutValue(&bytes, entry, B_RAW_TYPE, 4);
      mutation::PutValue(&bytes, entry + 4, i, 4);
      mutation::PutValue(&bytes, entry + 8, heapStart, 4);
      mutation::PutValue(&bytes, entry + 12, 0, 4);
      mutation::PutValue(&bytes, entry + 16, heapStart, 4);
      mutation::PutValue(&bytes, entry + 20, dataLength, 4);
    }
    // A wrong size field would be a reason for refusal by itself and would hide what this test is
    // about.
    ASSERT_EQ(Read32(bytes, 16), size);
    mutation::Outcome outcome = mutation::RunCasesBounded(1, kChildMemory, [&](uint32_t) {
      BResources resources;
      status_t status = resources.SetTo(static_cast<const void*>(bytes.data()), bytes.size());
      // Success and other errors become a text and fail the case; only B_BAD_DATA passes.
      return status == B_BAD_DATA ? std::string() : "status " + std::to_string(status);
    });
    EXPECT_TRUE(outcome.passed) << shape.what << ": " << outcome.what;
  }
}

}  // namespace
