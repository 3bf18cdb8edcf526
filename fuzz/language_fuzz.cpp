// Fuzz target: a "language" file beside the program, loaded at start-up the
// way Vesk loads it. Whether it is accepted or the English table is used,
// every entry is UTF-8 text that asks for exactly the printf conversions of
// its English entry.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/FuzzScratch.h"
#include "platform/TextValidation.h"
#include "settings/BuiltInResources.h"
#include "settings/StringTable.h"

namespace {

std::vector<std::string> ConversionsOf(const char* text) {
  std::vector<std::string> conversions;
  if (!GetFormatConversions(text, &conversions)) abort();
  return conversions;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static StringTable english;
  if (!english.IsLoaded() &&
      english.Load(nullptr, kBuiltInResources, kBuiltInResourcesSize) != B_OK)
    abort();
  FuzzScratch& scratch = FuzzScratch::Shared();
  std::string folder = scratch.Folder("program");
  if (!scratch.WriteFile("program/language", data, size)) abort();
  if (LoadStringTable(folder.c_str()) != B_OK) abort();
  if (languageFileUsed < kLanguageEnglish || languageFileUsed > kLanguageGerman) abort();
  for (int32 id = 0; id < kStringTableSize; id++) {
    const char* text = LoadString(id);
    const char* reference = english.Get(id);
    if (text == nullptr || reference == nullptr) {
      if (text != reference) abort();
      continue;
    }
    if (!IsValidUtf8(text, strlen(text))) abort();
    if (ConversionsOf(text) != ConversionsOf(reference)) abort();
  }
  ReleaseStringTable();
  scratch.Empty("program");
  return 0;
}
