#include "settings/LocaleLanguage.h"

#include <algorithm>

namespace {

bool IsShipped(const std::string& code) {
  const std::vector<std::string>& shipped = LocaleLanguage::Shipped();
  return std::find(shipped.begin(), shipped.end(), code) != shipped.end();
}

// The codes of a LANGUAGE list up to its first English entry; whether an
// English entry ended it.
bool CodesOfList(const std::string& list, std::vector<std::string>* codes) {
  size_t start = 0;
  while (start <= list.size()) {
    size_t colon = list.find(':', start);
    if (colon == std::string::npos) colon = list.size();
    std::string code = LocaleLanguage::CodeOf(list.substr(start, colon - start));
    if (code == "en") return true;
    if (IsShipped(code) && std::find(codes->begin(), codes->end(), code) == codes->end())
      codes->push_back(code);
    start = colon + 1;
  }
  return false;
}

}  // namespace

const std::vector<std::string>& LocaleLanguage::Shipped() {
  static const std::vector<std::string> codes = {"fr", "ja", "de"};
  return codes;
}

std::string LocaleLanguage::CodeOf(const std::string& locale) {
  size_t end = locale.find_first_of("_.@");
  std::string code = locale.substr(0, end);
  if (code == "C" || code == "POSIX") return std::string();
  std::transform(code.begin(), code.end(), code.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return code;
}

std::vector<std::string> LocaleLanguage::WantedCodes(const environment_func& environment) {
  std::vector<std::string> codes;
  // The first locale variable that is set says what the messages are in.
  std::string locale;
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = environment(name);
    if (value != nullptr && value[0] != '\0') {
      locale = value;
      break;
    }
  }
  // As gettext does, the list in LANGUAGE counts only where the locale is
  // not "C": that locale asks for the untranslated texts.
  const char* list = environment("LANGUAGE");
  bool plain = !locale.empty() && CodeOf(locale).empty();
  if (list != nullptr && list[0] != '\0' && !plain) {
    if (CodesOfList(list, &codes)) return codes;
  }
  std::string code = CodeOf(locale);
  if (IsShipped(code) && std::find(codes.begin(), codes.end(), code) == codes.end())
    codes.push_back(code);
  return codes;
}

std::vector<std::string> LocaleLanguage::InstalledPaths(const std::string& folder,
                                                        const std::string& code) {
  std::string file = code + ".language";
  return {folder + "/languages/" + file, folder + "/../share/tandro-backup/languages/" + file};
}
