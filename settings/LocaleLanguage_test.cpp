/*
 * Checks which translations a set of locale variables selects and where an installed translation
 * is looked for. The first test hands WantedCodes made-up environments through a lambda, so the
 * result does not depend on the machine running it. The second calls CodeOf and InstalledPaths
 * directly.
 */
#include "settings/LocaleLanguage.h"

#include <gtest/gtest.h>

#include <map>

namespace {

struct Case {
  // A name missing from the map is an unset variable, which is not the same as one mapped to an
  // empty text.
  std::map<std::string, std::string> environment;
  std::vector<std::string> wanted;
};

TEST(LocaleLanguageTest, TheVariablesPickAmongTheShippedTranslationsInTheirOrder) {
  // The row with an empty LC_MESSAGES expects "fr": an empty variable is passed over, and LANG
  // decides.
  const Case cases[] = {
      {{}, {}},
      {{{"LANG", "fr_FR.UTF-8"}}, {"fr"}},
      {{{"LANG", "ja_JP.UTF-8"}}, {"ja"}},
      {{{"LANG", "de_CH"}}, {"de"}},
      {{{"LANG", "es_ES.UTF-8"}}, {}},
      {{{"LANG", "C.UTF-8"}}, {}},
      {{{"LANG", "en_GB.UTF-8"}}, {}},
      // LC_MESSAGES says what messages are in, over LANG; LC_ALL over both.
      {{{"LANG", "fr_FR.UTF-8"}, {"LC_MESSAGES", "de_DE.UTF-8"}}, {"de"}},
      {{{"LANG", "fr_FR.UTF-8"}, {"LC_MESSAGES", "en_US.UTF-8"}}, {}},
      {{{"LC_MESSAGES", "fr_FR"}, {"LC_ALL", "ja_JP.UTF-8"}}, {"ja"}},
      {{{"LANG", "fr_FR.UTF-8"}, {"LC_MESSAGES", ""}}, {"fr"}},
      // LANGUAGE lists the wanted ones first; English ends the list.
      {{{"LANGUAGE", "de:fr"}, {"LANG", "ja_JP.UTF-8"}}, {"de", "fr", "ja"}},
      {{{"LANGUAGE", "es:ja_JP"}, {"LANG", "fr_FR.UTF-8"}}, {"ja", "fr"}},
      {{{"LANGUAGE", "en:de"}, {"LANG", "fr_FR.UTF-8"}}, {}},
      {{{"LANGUAGE", "fr:en:de"}, {"LANG", "ja_JP.UTF-8"}}, {"fr"}},
      {{{"LANGUAGE", "de"}}, {"de"}},
      // A "C" locale asks for the untranslated texts whatever LANGUAGE says.
      {{{"LANGUAGE", "de"}, {"LC_ALL", "C"}}, {}},
  };
  for (const Case& c : cases) {
    std::string trace;
    for (const auto& [name, value] : c.environment) trace += name + "=" + value + " ";
    SCOPED_TRACE(trace);
    auto environment = [&](const char* name) -> const char* {
      auto found = c.environment.find(name);
      // The pointer leads into the case's own map, so it outlives the call to WantedCodes.
      return found == c.environment.end() ? nullptr : found->second.c_str();
    };
    EXPECT_EQ(c.wanted, LocaleLanguage::WantedCodes(environment));
  }
}

TEST(LocaleLanguageTest, CodesAndPlaces) {
  EXPECT_EQ("fr", LocaleLanguage::CodeOf("fr_CH.UTF-8@euro"));
  // Upper case is folded, so "DE" finds the translation shipped as "de".
  EXPECT_EQ("de", LocaleLanguage::CodeOf("DE"));
  EXPECT_EQ("", LocaleLanguage::CodeOf("C"));
  EXPECT_EQ("", LocaleLanguage::CodeOf("POSIX"));
  // The comparison covers the order too: the build tree's place comes first.
  std::vector<std::string> places = {"/opt/bin/languages/ja.language",
                                     "/opt/bin/../share/tandro-backup/languages/ja.language"};
  EXPECT_EQ(places, LocaleLanguage::InstalledPaths("/opt/bin", "ja"));
}

}  // namespace
