// Damage tests of the language loader: mutations of a shipped translation,
// each loaded in a child with a limited address space. A damaged file is
// either refused (the English table is used) or accepted whole; either way
// every entry is valid UTF-8 text that asks for exactly the printf
// conversions of the English entry.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/Mutation_testutil.h"
#include "platform/TextValidation.h"
#include "settings/BuiltInResources.h"
#include "settings/StringTable.h"

namespace {

constexpr size_t kChildMemory = 512u << 20;

std::string ReadWhole(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// The header, the index and the first bytes of the heap.
mutation::Artefact Translation(const char* language) {
  mutation::Artefact artefact;
  artefact.bytes =
      ReadWhole(std::string(TANDRO_BUILD_DIR) + "/app/languages/" + language + ".language");
  for (size_t offset = 0; offset < 24 + 200 * 24; offset += 240)
    artefact.hotSpots.push_back(offset);
  return artefact;
}

std::string CheckLoaded(const StringTable& table, const StringTable& english) {
  if (!table.IsLoaded()) return "no table loaded";
  for (int32 id = 0; id < kStringTableSize; id++) {
    const char* text = table.Get(id);
    const char* reference = english.Get(id);
    if (text == nullptr) {
      if (reference != nullptr) return "entry " + std::to_string(id) + " lost";
      continue;
    }
    if (!IsValidUtf8(text, strlen(text))) return "entry " + std::to_string(id) + " is not UTF-8";
    std::vector<std::string> ours, theirs;
    if (!GetFormatConversions(text, &ours) || reference == nullptr ||
        !GetFormatConversions(reference, &theirs) || ours != theirs)
      return "entry " + std::to_string(id) + " asks for other conversions";
  }
  return "";
}

TEST(StringTableMutation, DamagedTranslationsAreRefusedOrSound) {
  char pattern[] = "/tmp/language-mutation-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  std::string path = std::string(pattern) + "/language";
  StringTable english;
  ASSERT_EQ(english.Load(nullptr, kBuiltInResources, kBuiltInResourcesSize), B_OK);
  for (const char* language : {"fr", "ja"}) {
    mutation::Artefact artefact = Translation(language);
    ASSERT_GT(artefact.bytes.size(), 1000u) << language;
    mutation::Outcome outcome = mutation::RunCasesBounded(1500, kChildMemory, [&](uint32_t number) {
      std::string bytes = mutation::Mutant(artefact, number);
      std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
      StringTable table;
      if (table.Load(path.c_str(), kBuiltInResources, kBuiltInResourcesSize) != B_OK)
        return std::string("the built-in table failed");
      return CheckLoaded(table, english);
    });
    EXPECT_TRUE(outcome.passed) << language << " case " << outcome.failedCase << ": "
                                << outcome.what;
  }
  std::filesystem::remove_all(pattern);
}

}  // namespace
