// The string table: every text Vesk shows, fetched by id with LoadString.
// It is loaded once at start-up, from a "language" file beside the program
// when that file passes the acceptance test, else from the program's own
// English resources; languageFileUsed tells the windows which translation
// was loaded so that they can pick their layout.
// Threads: loaded and released on one thread while no other runs; between the
// two, any thread may read it (nothing changes it).
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "platform/Resources.h"
#include "platform/SupportDefs.h"
#include "settings/StringTableFormat.h"
#include "settings/TextIds.h"

// 0 English (also an unrecognised translation), 1 French, 2 Japanese, 3 German.
extern int32 languageFileUsed;

// The text of entry id; null outside 0 to 178 and when no table is loaded.
const char* LoadString(int32 id);

// Loads the global table from "language" in the running program's folder,
// else from the installed translation the user's locale asks for, else from
// the built-in resources, and sets languageFileUsed. Fails only when the
// built-in resources are unusable (the start-up then gives up).
status_t LoadStringTableBesideExecutable();
// The same with the language file looked for in folder only.
status_t LoadStringTable(const char* folder);
// The same with folder's "language" file first, then the translations of
// these codes installed for a program in folder, in this order.
status_t LoadStringTable(const char* folder, const std::vector<std::string>& localeCodes);
// Frees every text; LoadString answers null afterwards.
void ReleaseStringTable();
// The resources that supplied the table (the document icons are read from
// the same source); null when no table is loaded.
const BResources* StringTableSource();

class StringTable {
 public:
  // Loads from the language file at languagePath when it is accepted, else
  // from the application's resources given as container bytes. Returns the
  // status of reading the application's resources.
  status_t Load(const char* languagePath, const void* applicationResources, size_t size);
  // The same with the first accepted of several language files.
  status_t Load(const std::vector<std::string>& languagePaths, const void* applicationResources,
                size_t size);
  void Release();

  const char* Get(int32 id) const;
  bool IsLoaded() const { return loaded_; }
  // The translation found (kLanguageEnglish unless a language file was used).
  int32 Variant() const { return variant_; }
  const BResources* Source() const { return loaded_ ? &source_ : nullptr; }

  // The acceptance test for a language file, held against the English
  // resources: entry 0 names the translation (variant), every entry from 0 to
  // 178 is present and sound, no string entry lies outside that range.
  static bool Accept(const BResources& language, const BResources& english, int32* variant);
  // The text of a 'CSTR' entry: its bytes without the terminating zero, or
  // nothing when the entry is absent, has no single terminating zero, is too
  // large or not UTF-8.
  static std::optional<std::string> EntryText(const BResources& resources, int32 id);

 private:
  void CopyEntries(const BResources& resources);

  std::array<std::optional<std::string>, kStringTableSize> entries_;
  BResources source_;
  int32 variant_ = kLanguageEnglish;
  bool loaded_ = false;
};
