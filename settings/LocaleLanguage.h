// LocaleLanguage: which of the installed translations the user's locale asks
// for. LANGUAGE (a colon-separated list, in order of preference) comes first,
// then the first of LC_ALL, LC_MESSAGES and LANG that is set. A "language"
// file beside the program still wins over all of them (the string table's
// loader looks there first).
#pragma once

#include <functional>
#include <string>
#include <vector>

class LocaleLanguage {
 public:
  // The translations shipped with the program, by language code.
  static const std::vector<std::string>& Shipped();

  // Reads a variable; null when unset.
  typedef std::function<const char*(const char* name)> environment_func;

  // The shipped translations the locale asks for, most wanted first; empty
  // when it asks for English (or "C"/"POSIX", or nothing shipped).
  static std::vector<std::string> WantedCodes(const environment_func& environment);

  // The language code of a locale name ("fr_CH.UTF-8@euro" gives "fr");
  // empty for "C" and "POSIX".
  static std::string CodeOf(const std::string& locale);

  // Where the translation with this code is installed for a program in
  // folder: folder/languages/CODE.language (the build tree), then
  // folder/../share/tandro-backup/languages/CODE.language (an installed
  // program).
  static std::vector<std::string> InstalledPaths(const std::string& folder,
                                                 const std::string& code);
};
