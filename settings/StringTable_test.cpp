/*
 * Exercises the string table from file to text: language files are built in memory, written to a
 * temporary folder and loaded, then the texts, the variant and the source are checked.
 * LanguageFile starts from the built-in English entries, so a case states just what it changes.
 * The fixture supplies the folder and clears the global table afterwards, because the tests share
 * it. The translations from the build are loaded as well, both as a file beside the program and by
 * way of the locale variables.
 */
#include "settings/StringTable.h"

#include "settings/LocaleLanguage.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <gtest/gtest.h>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/Node.h"
#include "platform/NodeInfo.h"
#include "platform/StorageDefs.h"
#include "platform/TypeConstants.h"
#include "settings/BuiltInResources.h"

namespace {

// Equal to the recognised German entry 0. Most damaged files below carry it, so ending with
// variant 0 shows a refusal and not merely an unrecognised text.
const char kGerman[] = "Das Backup l\xC3\xA4uft:";
const char kEnglishZero[] = "Currently backing up:";

// A language file under construction: the English entries, some replaced.
class LanguageFile {
 public:
  LanguageFile() {
    BResources english;
    EXPECT_EQ(english.SetTo(kBuiltInResources, kBuiltInResourcesSize), B_OK);
    for (int32 id = 0; id < kStringTableSize; id++) {
      std::optional<std::string> text = StringTable::EntryText(english, id);
      EXPECT_TRUE(text.has_value()) << id;
      // EntryText strips the terminating zero, so it is put back. A missing entry still adds an
      // element, which keeps texts_ indexed by id.
      texts_.push_back(std::string(text.value_or("")) + '\0');
    }
  }

  // The id indexes texts_ directly and must lie from 0 to 178. Returning the object lets a case
  // chain its changes.
  LanguageFile& Set(int32 id, const std::string& text) {
    texts_[id] = text + '\0';
    return *this;
  }
  // The bytes are stored as given, with no zero added, so a case can leave the zero out or put one
  // inside.
  LanguageFile& SetBytes(int32 id, const std::string& bytes) {
    texts_[id] = bytes;
    return *this;
  }
  LanguageFile& Drop(int32 id) {
    dropped_.push_back(id);
    return *this;
  }
  // Takes ids outside the table too, since extras are kept apart from texts_.
  LanguageFile& Extra(type_code type, int32 id, size_t size) {
    extras_.push_back({type, id, size});
    return *this;
  }

  // Adds the entries in id order and the extras after them. The "duplicate id" case relies on this
  // order to find the index entry of id 5.
  std::vector<uint8> Bytes() const {
    BResources resources;
    resources.MakeEmpty();
    for (int32 id = 0; id < kStringTableSize; id++) {
      if (std::find(dropped_.begin(), dropped_.end(), id) != dropped_.end()) continue;
      EXPECT_EQ(resources.AddResource(B_STRING_TYPE, id, texts_[id].data(), texts_[id].size(), ""),
                B_OK);
    }
    for (const ExtraResource& extra : extras_) {
      std::vector<uint8> filler(extra.size, 'x');
      // The closing zero makes a string extra well formed, so that its id is the reason for
      // refusal. Size 3 gives four bytes: "xxx" and the zero.
      filler.push_back(0);
      EXPECT_EQ(resources.AddResource(extra.type, extra.id, filler.data(), filler.size(), ""),
                B_OK);
    }
    std::vector<uint8> bytes;
    EXPECT_EQ(resources.Flatten(&bytes), B_OK);
    return bytes;
  }

 private:
  struct ExtraResource {
    type_code type;
    int32 id;
    size_t size;
  };
  std::vector<std::string> texts_;
  std::vector<int32> dropped_;
  std::vector<ExtraResource> extras_;
};

// Gives a test its own folder and undoes the global load afterwards. Without that, texts from one
// test would still be there in the next, and EnglishWithoutLanguageFile starts by expecting none.
class StringTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/string-table-test-XXXXXX";
    // mkdtemp writes the real name over the X's, so the pattern is a writable array and folder_ is
    // taken from it afterwards.
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
    languagePath_ = folder_ + "/language";
  }
  void TearDown() override {
    ReleaseStringTable();
    // ReleaseStringTable leaves this variable alone, so it is reset by hand.
    languageFileUsed = 0;
    std::filesystem::remove_all(folder_);
  }

  // Replaces an earlier file. The stream closes on return, so the bytes are written out before the
  // next load reads them.
  void WriteLanguage(const std::vector<uint8>& bytes) {
    std::ofstream file(languagePath_, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }
  // A failed assertion here leaves this helper only; the calling test runs on.
  void LoadFromFolder() { ASSERT_EQ(LoadStringTable(folder_.c_str()), B_OK); }

  std::string folder_;
  std::string languagePath_;
};

TEST_F(StringTableTest, EnglishWithoutLanguageFile) {
  EXPECT_EQ(LoadString(kTextCurrentlyBackingUp), nullptr);  // nothing loaded yet
  LoadFromFolder();
  EXPECT_EQ(languageFileUsed, 0);
  EXPECT_STREQ(LoadString(kTextVolumeMissing), "Volume %s is missing. Are you sure its mounted?");
  EXPECT_STREQ(LoadString(kTextCurrentlyBackingUp), kEnglishZero);
  EXPECT_STREQ(LoadString(kTextPerformFullBackup), "Perform full backup");
  // The stored trailing space and backslashes are kept.
  EXPECT_STREQ(LoadString(kTextDefaultCatalogMissing),
               "The default backup catalog seems to be missing. Are you sure it's been set? ");
  EXPECT_STREQ(
      LoadString(kTextNoVolumeAtDevice),
      "Can't find any volumes at device \\'%s\\'. Would you like to try to mount it again?");
  // The last id is 178, so 179 is the first one past the end.
  EXPECT_EQ(LoadString(179), nullptr);
  EXPECT_EQ(LoadString(-1), nullptr);
  for (int32 id = 0; id < kStringTableSize; id++) EXPECT_NE(LoadString(id), nullptr) << id;
  ASSERT_NE(StringTableSource(), nullptr);
  // The built-in container also holds the icons and the background picture.
  int32 strings = 0;
  for (int32 i = 0; i < StringTableSource()->CountResources(); i++) {
    type_code type;
    int32 id;
    const char* name;
    size_t size;
    ASSERT_TRUE(StringTableSource()->GetResourceInfo(i, &type, &id, &name, &size));
    if (type == 'CSTR') strings++;
  }
  // The built-in resources do not pass through Accept, so this count is what shows that they hold
  // no string beyond the table.
  EXPECT_EQ(strings, kStringTableSize);
  EXPECT_TRUE(StringTableSource()->HasResource('JPEG', 0));

  ReleaseStringTable();
  EXPECT_EQ(LoadString(kTextVolumeMissing), nullptr);
  EXPECT_EQ(StringTableSource(), nullptr);
}

TEST_F(StringTableTest, RecognitionByEntryZero) {
  struct Case {
    const char* entryZero;
    int32 variant;
  } cases[] = {
      {kGerman, 3},
      {"Sauvegarde en cours", 1},
      {"\xE7\x8F\xBE\xE5\x9C\xA8\xE3\x83\x90\xE3\x83\x83\xE3\x82\xAF\xE3\x82\xA2\xE3\x83\x83"
       "\xE3\x83\x97\xE4\xB8\xAD\xEF\xBC\x9A",
       2},
      {"Sauvegarde en cours:", 0},  // the French text with a colon: loaded, not recognised
      {"Das Backup l\xC3\xA4uft", 0},
      {"Copia de seguridad en curso:", 0},
  };
  for (const Case& c : cases) {
    // The marker differs from the English text, so finding it shows that the file was used even
    // where the variant is 0.
    WriteLanguage(LanguageFile().Set(0, c.entryZero).Set(kTextBackup, "marker").Bytes());
    LoadFromFolder();
    EXPECT_EQ(languageFileUsed, c.variant) << c.entryZero;
    EXPECT_STREQ(LoadString(kTextCurrentlyBackingUp), c.entryZero);
    EXPECT_STREQ(LoadString(kTextBackup), "marker") << "the language file's texts are used";
    // Load moves its local container into the table, and the resource must still be readable from
    // there.
    EXPECT_EQ(StringTableSource()->LoadResource(B_STRING_TYPE, 2, nullptr) != nullptr, true);
  }
}

// A language file that fails the acceptance test is never trusted: the
// English table is loaded and, even when entry 0 named a translation, the
// English layout (variant 0) is used.
TEST_F(StringTableTest, DamagedLanguageFilesAreRejected) {
  // Kept for the cases that damage finished bytes: two cut it short and one alters its index.
  const std::vector<uint8> german = LanguageFile().Set(0, kGerman).Bytes();
  WriteLanguage(german);
  LoadFromFolder();
  ASSERT_EQ(languageFileUsed, 3) << "the undamaged file is accepted";
  // Apart from their damage, the files are built like the accepted one. In "oversized" the 1100000
  // filler bytes exceed the limit of 1048576, and the raw type keeps the extra out of the string
  // id check.
  struct Case {
    const char* what;
    std::function<std::vector<uint8>()> bytes;
  } cases[] = {
      {"lacking entry 178", [] { return LanguageFile().Set(0, kGerman).Drop(178).Bytes(); }},
      {"lacking entry 0", [] { return LanguageFile().Drop(0).Bytes(); }},
      {"truncated", [&] { return std::vector<uint8>(german.begin(), german.end() - 10); }},
      {"cut to its header",
       [&] { return std::vector<uint8>(german.begin(), german.begin() + 24); }},
      {"empty", [] { return std::vector<uint8>(); }},
      {"not a container", [] { return std::vector<uint8>(5000, 'A'); }},
      {"oversized",
       [] { return LanguageFile().Set(0, kGerman).Extra(B_RAW_TYPE, 1, 1100000).Bytes(); }},
      {"string id 179",
       [] { return LanguageFile().Set(0, kGerman).Extra(B_STRING_TYPE, 179, 3).Bytes(); }},
      {"string id -1",
       [] { return LanguageFile().Set(0, kGerman).Extra(B_STRING_TYPE, -1, 3).Bytes(); }},
      {"duplicate id",
       [&] {
         // Give the index entry of id 5 the id 6.
         std::vector<uint8> bytes = german;
         // The header takes 24 bytes and an index entry 24 more, with the id 4 bytes into the
         // entry: 24 + 5 * 24 + 4 = 148. Afterwards id 6 appears twice and id 5 is gone.
         bytes[24 + 5 * 24 + 4] = 6;
         return bytes;
       }},
      {"invalid UTF-8",
       [] { return LanguageFile().Set(0, kGerman).Set(kTextCopy, "Kopie\xC3(").Bytes(); }},
      {"no terminating zero",
       [] { return LanguageFile().Set(0, kGerman).SetBytes(kTextTimeNotChosen, "Zeit").Bytes(); }},
      {"zero inside",
       [] {
         // The explicit length 6 counts both zeros; built from the bare literal, the string would
         // end at the first one.
         return LanguageFile()
             .Set(0, kGerman)
             .SetBytes(kTextTimeNotChosen, std::string("Ze\0it\0", 6))
             .Bytes();
       }},
      {"empty entry",
       [] { return LanguageFile().Set(0, kGerman).SetBytes(kTextTimeNotChosen, "").Bytes(); }},
      {"entry too long",
       [] {
         // 4096 letters and the zero make 4097 bytes, one more than an entry may have.
         return LanguageFile()
             .Set(0, kGerman)
             .Set(kTextTimeNotChosen, std::string(4096, 'z'))
             .Bytes();
       }},
      {"conversion changed",
       [] {
         // English has "%s" here; with "%d" printf would read the string argument as a number.
         return LanguageFile().Set(0, kGerman).Set(kTextVolumeMissing, "Volume %d fehlt").Bytes();
       }},
      {"conversion added",
       [] { return LanguageFile().Set(0, kGerman).Set(kTextOk, "OK %s").Bytes(); }},
      {"conversion dropped",
       [] { return LanguageFile().Set(0, kGerman).Set(kTextCatalogLoadError, "Fehler").Bytes(); }},
      {"writing conversion",
       [] {
         // The "%s" still matches, so the added "%n", which makes printf write through an
         // argument, has to cause the refusal.
         return LanguageFile().Set(0, kGerman).Set(kTextVolumeMissing, "Volume %s %n").Bytes();
       }},
  };
  for (const Case& c : cases) {
    WriteLanguage(c.bytes());
    LoadFromFolder();
    EXPECT_EQ(languageFileUsed, 0) << c.what;
    EXPECT_STREQ(LoadString(kTextCurrentlyBackingUp), kEnglishZero) << c.what;
    // Several cases change this very entry, so its English text shows that nothing of the refused
    // file was kept.
    EXPECT_STREQ(LoadString(kTextVolumeMissing), "Volume %s is missing. Are you sure its mounted?")
        << c.what;
  }
}

TEST_F(StringTableTest, LanguagePathThatIsNoFileIsIgnored) {
  ASSERT_EQ(mkdir(languagePath_.c_str(), 0700), 0);
  LoadFromFolder();
  EXPECT_STREQ(LoadString(kTextCurrentlyBackingUp), kEnglishZero);
  // The directory has to go first, because mkfifo fails on a name that exists.
  ASSERT_EQ(rmdir(languagePath_.c_str()), 0);
  ASSERT_EQ(mkfifo(languagePath_.c_str(), 0600), 0);
  LoadFromFolder();  // must not wait for a writer
  EXPECT_STREQ(LoadString(kTextCurrentlyBackingUp), kEnglishZero);
}

TEST_F(StringTableTest, ShippedTranslationsLoadComplete) {
  // A separate English copy for comparison, since the global table holds the translation by then.
  BResources english;
  ASSERT_EQ(english.SetTo(kBuiltInResources, kBuiltInResourcesSize), B_OK);
  struct Case {
    const char* file;
    int32 variant;
  } cases[] = {{"fr", 1}, {"ja", 2}, {"de", 3}};
  for (const Case& c : cases) {
    std::string built = std::string(TANDRO_BUILD_DIR) + "/app/languages/" + c.file + ".language";
    BNode node(built.c_str());
    char type[B_MIME_TYPE_LENGTH] = "";
    // The type is read from the built file itself, not from the copy made below.
    EXPECT_EQ(BNodeInfo(&node).GetType(type), B_OK) << c.file;
    EXPECT_STREQ(type, "application/x-vnd.Tandro-language-file");
    // The file of the previous case is still there, and copying without this option would fail.
    std::filesystem::copy_file(built, languagePath_,
                               std::filesystem::copy_options::overwrite_existing);
    LoadFromFolder();
    EXPECT_EQ(languageFileUsed, c.variant) << c.file;
    int32 translated = 0;
    for (int32 id = 0; id < kStringTableSize; id++) {
      ASSERT_NE(LoadString(id), nullptr) << c.file << " " << id;
      if (*StringTable::EntryText(english, id) != LoadString(id)) translated++;
    }
    // Only names and words that read the same stay as they were ("OK", "Tandro Backup").
    EXPECT_GT(translated, 150) << c.file;
  }
}

// The installed translations of a program in folder_ (as the build tree
// keeps them), the locale read from the real environment.
TEST_F(StringTableTest, TheLocaleChoosesAmongTheInstalledTranslations) {
  std::filesystem::create_directories(folder_ + "/languages");
  for (const char* code : {"fr", "ja", "de"}) {
    std::filesystem::copy_file(
        std::string(TANDRO_BUILD_DIR) + "/app/languages/" + code + ".language",
        folder_ + "/languages/" + code + ".language");
  }
  const char* const variables[] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};
  std::vector<std::pair<std::string, std::string>> saved;
  for (const char* name : variables) {
    // The value is copied into a string before unsetenv, after which getenv's pointer may no
    // longer be used. Variables that were unset are not saved and so stay unset at the end.
    if (const char* value = getenv(name)) saved.emplace_back(name, value);
    unsetenv(name);
  }
  struct Case {
    const char* variable;
    const char* value;
    int32 variant;
  } cases[] = {
      {"LANG", "fr_FR.UTF-8", kLanguageFrench},
      {"LANG", "es_ES.UTF-8", kLanguageEnglish},
      {"LC_MESSAGES", "ja_JP.UTF-8", kLanguageJapanese},
      {"LANGUAGE", "de", kLanguageGerman},
      {"LANGUAGE", "pt:ja", kLanguageJapanese},
      {"LC_ALL", "de_AT.UTF-8", kLanguageGerman},
      {"LANG", "C.UTF-8", kLanguageEnglish},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.variable) + "=" + c.value);
    // One variable is set at a time and removed after the load, so a case cannot influence the
    // next. With "pt:ja", the unshipped "pt" is skipped and Japanese is loaded.
    setenv(c.variable, c.value, 1);
    ASSERT_EQ(B_OK, LoadStringTable(folder_.c_str(), LocaleLanguage::WantedCodes(getenv)));
    EXPECT_EQ(c.variant, languageFileUsed);
    unsetenv(c.variable);
  }
  // A "language" file beside the program still wins over the locale.
  setenv("LANG", "fr_FR.UTF-8", 1);
  // LANG asks for French while this file is German, so the German variant can only come from the
  // file.
  std::filesystem::copy_file(folder_ + "/languages/de.language", languagePath_);
  ASSERT_EQ(B_OK, LoadStringTable(folder_.c_str(), LocaleLanguage::WantedCodes(getenv)));
  EXPECT_EQ(kLanguageGerman, languageFileUsed);
  // One that is refused leaves the locale's choice.
  WriteLanguage({1, 2, 3});
  // Three bytes are no container, so the loader goes on to the next path, languages/fr.language.
  ASSERT_EQ(B_OK, LoadStringTable(folder_.c_str(), LocaleLanguage::WantedCodes(getenv)));
  EXPECT_EQ(kLanguageFrench, languageFileUsed);
  // Installed the way `make install` puts them.
  std::filesystem::remove(languagePath_);
  std::filesystem::create_directories(folder_ + "/bin");
  std::filesystem::create_directories(folder_ + "/share/tandro-backup");
  // The move also empties the build tree's place, so a later load cannot find the translation
  // there.
  std::filesystem::rename(folder_ + "/languages", folder_ + "/share/tandro-backup/languages");
  // For the folder "bin", bin/languages does not exist, and ../share/tandro-backup/languages below
  // it leads to the moved files.
  ASSERT_EQ(B_OK, LoadStringTable((folder_ + "/bin").c_str(), LocaleLanguage::WantedCodes(getenv)));
  EXPECT_EQ(kLanguageFrench, languageFileUsed);
  unsetenv("LANG");
  for (const auto& [name, value] : saved) setenv(name.c_str(), value.c_str(), 1);
}

// No text speaks of the original platform's folders or libraries, nor
// misspells the Automate tab's switch, in English or in a translation.
TEST_F(StringTableTest, TextsSayWhatIsTrueOnLinux) {
  // The empty code stands for the built-in English texts, loaded with no language file present.
  const char* const codes[] = {"", "fr", "ja", "de"};
  for (const char* code : codes) {
    SCOPED_TRACE(*code != '\0' ? code : "en");
    // Clears the previous round's file: copy_file fails on an existing target, and the English
    // round needs the place empty.
    std::filesystem::remove(languagePath_);
    if (*code != '\0') {
      std::filesystem::copy_file(
          std::string(TANDRO_BUILD_DIR) + "/app/languages/" + code + ".language", languagePath_);
    }
    LoadFromFolder();
    for (int32 id = 0; id < kStringTableSize; id++) {
      std::string text = LoadString(id);
      EXPECT_EQ(std::string::npos, text.find("/boot/home")) << id << ": " << text;
      EXPECT_EQ(std::string::npos, text.find("libsettings")) << id << ": " << text;
      EXPECT_EQ(std::string::npos, text.find("Perfom")) << id << ": " << text;
    }
  }
  std::filesystem::remove(languagePath_);
  LoadFromFolder();
  // Looking for a misspelling cannot show that the right text is there, so the English one is
  // compared whole.
  EXPECT_STREQ("Perform backups automatically", LoadString(kTextPerformBackupsAutomatically));
}

TEST(StringTableClassTest, ApplicationResourcesAreRequiredAndMayLackEntries) {
  StringTable table;
  const char garbage[] = "not a container";
  EXPECT_EQ(table.Load(nullptr, garbage, sizeof(garbage)), B_BAD_DATA);
  EXPECT_FALSE(table.IsLoaded());
  // A failed load leaves the table empty, and Get answers null instead of reading old entries.
  EXPECT_EQ(table.Get(0), nullptr);

  // Application resources without entry 7 and with a damaged entry 8: both
  // read as absent, the rest is used.
  BResources resources;
  resources.MakeEmpty();
  for (int32 id = 0; id < kStringTableSize; id++) {
    if (id == 7) continue;
    // For id 6 the bytes are "text 6" and a zero. For id 8 the zero is left out, which makes
    // EntryText reject the entry.
    std::string text = id == 8 ? std::string("no zero") : "text " + std::to_string(id) + '\0';
    ASSERT_EQ(resources.AddResource(B_STRING_TYPE, id, text.data(), text.size(), ""), B_OK);
  }
  std::vector<uint8> bytes;
  ASSERT_EQ(resources.Flatten(&bytes), B_OK);
  // The path leads nowhere, so the given resources are used. They are not put through Accept,
  // which would refuse them for the missing entry.
  ASSERT_EQ(table.Load("/nonexistent/language", bytes.data(), bytes.size()), B_OK);
  EXPECT_EQ(table.Variant(), 0);
  EXPECT_STREQ(table.Get(6), "text 6");
  EXPECT_EQ(table.Get(7), nullptr);
  EXPECT_EQ(table.Get(8), nullptr);
  table.Release();
  EXPECT_EQ(table.Get(6), nullptr);
}

TEST(StringTableClassTest, BesideTheExecutable) {
  // Whatever lies beside the test program, the load succeeds.
  EXPECT_EQ(LoadStringTableBesideExecutable(), B_OK);
  // The locale and the files present may select any translation, so the test asks for a text but
  // not for its wording.
  EXPECT_NE(LoadString(kTextTandroBackup), nullptr);
  // This test has no fixture, so it clears the global state itself.
  ReleaseStringTable();
  languageFileUsed = 0;
}

}  // namespace
