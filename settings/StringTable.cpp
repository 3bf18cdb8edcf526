/*
 * Fills a fixed array of texts from the first language file that passes acceptance, or from the
 * built-in English resources when none does. A load releases the old table, reads English, then
 * tries the paths in order, taking a file whole or not at all. The free functions share one global
 * table, and loading through them also updates languageFileUsed. Texts handed out by LoadString
 * point into that table, so a later load or release makes those pointers invalid.
 */
#include "settings/StringTable.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/ExecutablePath.h"
#include "platform/TextValidation.h"
#include "platform/TypeConstants.h"
#include "settings/BuiltInResources.h"
#include "settings/LocaleLanguage.h"

int32 languageFileUsed = kLanguageEnglish;

namespace {

StringTable gStringTable;

// A text that matches no known translation is no error: the file can still be accepted, with the
// English variant.
int32 RecogniseLanguage(const std::string& entryZero) {
  for (const LanguageRecognition& language : kRecognisedLanguages) {
    if (entryZero == language.entryZero) return language.variant;
  }
  return kLanguageEnglish;
}

// A translated entry must ask for exactly the printf conversions of the
// English one: the program hands it the English arguments.
bool SameConversions(const std::string& text, const std::optional<std::string>& english) {
  std::vector<std::string> ours;
  std::vector<std::string> theirs;
  if (!GetFormatConversions(text.c_str(), &ours)) return false;
  if (english && !GetFormatConversions(english->c_str(), &theirs)) return false;
  // The lists must agree in order as well as in content. Without an English entry theirs stays
  // empty, so a text with a conversion is refused.
  return ours == theirs;
}

// No string resource may lie outside the table: a file that has them was
// not made for this program.
bool StringIdsInRange(const BResources& resources) {
  for (int32 index = 0; index < resources.CountResources(); index++) {
    type_code type = 0;
    int32 id = 0;
    resources.GetResourceInfo(index, &type, &id, nullptr, nullptr);
    // Resources of other types may carry any id.
    if (type == B_STRING_TYPE && (id < 0 || id >= kStringTableSize)) return false;
  }
  return true;
}

}  // namespace

std::optional<std::string> StringTable::EntryText(const BResources& resources, int32 id) {
  size_t size = 0;
  const char* data = static_cast<const char*>(resources.LoadResource(B_STRING_TYPE, id, &size));
  // The limit counts the terminating zero, so the longest text has 4095 bytes.
  if (data == nullptr || size == 0 || size > kMaxStringEntrySize) return std::nullopt;
  // Exactly one zero byte, at the end.
  if (data[size - 1] != '\0' || memchr(data, '\0', size - 1) != nullptr) return std::nullopt;
  if (!IsValidUtf8(data, size - 1)) return std::nullopt;
  return std::string(data, size - 1);
}

// The variant may already name a translation when the answer is false, because entry 0 is
// recognised before the other entries are checked. Use it only after true.
bool StringTable::Accept(const BResources& language, const BResources& english, int32* variant) {
  *variant = kLanguageEnglish;
  if (!StringIdsInRange(language)) return false;
  std::optional<std::string> entryZero = EntryText(language, 0);
  if (!entryZero) return false;
  *variant = RecogniseLanguage(*entryZero);
  for (int32 id = 0; id < kStringTableSize; id++) {
    std::optional<std::string> text = EntryText(language, id);
    if (!text || !SameConversions(*text, EntryText(english, id))) return false;
  }
  return true;
}

void StringTable::CopyEntries(const BResources& resources) {
  // Every slot is assigned, so an entry the resources lack becomes empty instead of keeping an
  // older text.
  for (int32 id = 0; id < kStringTableSize; id++) entries_[id] = EntryText(resources, id);
}

status_t StringTable::Load(const char* languagePath, const void* applicationResources,
                           size_t size) {
  std::vector<std::string> paths;
  if (languagePath != nullptr) paths.push_back(languagePath);
  return Load(paths, applicationResources, size);
}

status_t StringTable::Load(const std::vector<std::string>& languagePaths,
                           const void* applicationResources, size_t size) {
  // Releasing before anything can fail means that a failed load leaves an empty table, not the
  // previous one.
  Release();
  // The English resources are read first in every case: they are the
  // measure every translated entry is held against.
  BResources english;
  status_t status = english.SetTo(applicationResources, size);
  if (status != B_OK) return status;

  for (const std::string& path : languagePaths) {
    BResources language;
    int32 variant = kLanguageEnglish;
    if (language.SetTo(path.c_str(), kMaxLanguageFileSize) == B_OK &&
        Accept(language, english, &variant)) {
      // The entries are copied out before the container is moved from; the other order would read
      // a moved-from object.
      CopyEntries(language);
      source_ = std::move(language);
      variant_ = variant;
      loaded_ = true;
      return B_OK;
    }
  }
  // A rejected translation, recognised or not, leaves the English layout:
  // English texts at another language's coordinates would not fit.
  CopyEntries(english);
  source_ = std::move(english);
  variant_ = kLanguageEnglish;
  loaded_ = true;
  return B_OK;
}

void StringTable::Release() {
  for (std::optional<std::string>& entry : entries_) entry.reset();
  source_ = BResources();
  variant_ = kLanguageEnglish;
  loaded_ = false;
}

const char* StringTable::Get(int32 id) const {
  // The range is tested before the array is indexed, so any id may be asked for.
  if (!loaded_ || id < 0 || id >= kStringTableSize || !entries_[id]) return nullptr;
  return entries_[id]->c_str();
}

const char* LoadString(int32 id) { return gStringTable.Get(id); }

status_t LoadStringTable(const char* folder) { return LoadStringTable(folder, {}); }

status_t LoadStringTable(const char* folder, const std::vector<std::string>& localeCodes) {
  std::vector<std::string> paths;
  if (folder != nullptr) {
    paths.push_back(std::string(folder) + "/" + kLanguageFileName);
    for (const std::string& code : localeCodes) {
      for (const std::string& path : LocaleLanguage::InstalledPaths(folder, code))
        paths.push_back(path);
    }
  }
  status_t status = gStringTable.Load(paths, kBuiltInResources, kBuiltInResourcesSize);
  // After a failed load this is English, since Load has released the table by then.
  languageFileUsed = gStringTable.Variant();
  return status;
}

status_t LoadStringTableBesideExecutable() {
  std::string folder;
  // With no folder there is no path to try, and the built-in texts are used.
  if (GetExecutableFolder(&folder) != B_OK) return LoadStringTable(nullptr);
  return LoadStringTable(folder.c_str(), LocaleLanguage::WantedCodes(getenv));
}

void ReleaseStringTable() { gStringTable.Release(); }

const BResources* StringTableSource() { return gStringTable.Source(); }
