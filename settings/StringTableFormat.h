// The fixed shape of the application's string table and of "language"
// files: how many entries there are, how large one may be, and the texts of
// entry 0 that name a translation. Header only, so that the tool that builds
// language files can share it without linking the application's code.
#pragma once

#include <cstddef>

#include "platform/SupportDefs.h"

// Entries have ids 0 to kStringTableSize - 1.
constexpr int32 kStringTableSize = 179;
// The largest entry, its terminating zero included.
constexpr size_t kMaxStringEntrySize = 4096;
// A "language" file larger than this is refused unread.
constexpr size_t kMaxLanguageFileSize = 1024 * 1024;
// The name of the language file, looked for beside the executable.
constexpr const char kLanguageFileName[] = "language";

// The values of languageFileUsed.
enum : int32 {
  kLanguageEnglish = 0,
  kLanguageFrench = 1,
  kLanguageJapanese = 2,
  kLanguageGerman = 3,
};

// Entry 0 of a translation, compared whole, names the translation.
struct LanguageRecognition {
  const char* entryZero;
  int32 variant;
};

constexpr LanguageRecognition kRecognisedLanguages[] = {
    {"Sauvegarde en cours", kLanguageFrench},
    {"\xE7\x8F\xBE\xE5\x9C\xA8\xE3\x83\x90\xE3\x83\x83\xE3\x82\xAF\xE3\x82\xA2\xE3\x83\x83"
     "\xE3\x83\x97\xE4\xB8\xAD\xEF\xBC\x9A",
     kLanguageJapanese},
    {"Das Backup l\xC3\xA4uft:", kLanguageGerman},
};
