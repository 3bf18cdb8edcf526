/*
 * Exercises directories, entries, files and links against real temporary folders. The LinkInTheWay
 * tests share a destination folder with two links that lead out of it, and check that nothing gets
 * through them while ordinary creating, finding and iterating still work. The remaining tests
 * follow one file through writes, seeks and resizing, and the settings folder through changes of
 * XDG_CONFIG_HOME.
 */
#include "platform/Directory.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/Entry.h"
#include "platform/File.h"
#include "platform/FindDirectory.h"
#include "platform/Path.h"
#include "platform/SymLink.h"
#include "platform/TestDirectory_testutil.h"

namespace {

// A destination folder with a link "escape" that points outside it, as a
// hostile archive or an earlier restore could leave one.
class LinkInTheWay : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.Path().empty());
    outside_ = dir_.Child("outside");
    ASSERT_EQ(mkdir(outside_.c_str(), 0755), 0);
    ASSERT_FALSE(dir_.MakeFile("outside/victim", "keep").empty());
    inside_ = dir_.Child("inside");
    ASSERT_EQ(mkdir(inside_.c_str(), 0755), 0);
    // "escape" leads to a folder and "victim" to a file, so the tests can try a link both as an
    // inner component and as the leaf.
    ASSERT_EQ(symlink(outside_.c_str(), (inside_ + "/escape").c_str()), 0);
    ASSERT_EQ(symlink((outside_ + "/victim").c_str(), (inside_ + "/victim").c_str()), 0);
    ASSERT_EQ(destination_.SetTo(inside_.c_str()), B_OK);
  }

  // Reads the outside file through its real path. One byte of the zeroed buffer is held back, so
  // the text stays terminated, and a failed read gives a text that can't equal "keep".
  std::string Victim() const {
    BFile file((outside_ + "/victim").c_str(), B_READ_ONLY);
    char text[16] = {};
    if (file.Read(text, sizeof(text) - 1) < 0) return "(unreadable)";
    return text;
  }

  TestDirectory dir_;
  std::string outside_;
  std::string inside_;
  BDirectory destination_;
};

TEST_F(LinkInTheWay, RelativeOpeningNeverFollowsALink) {
  // Had the link been followed, B_ERASE_FILE would have emptied the outside file, which the Victim
  // checks below would show.
  BFile file(&destination_, "victim", B_WRITE_ONLY | B_CREATE_FILE | B_ERASE_FILE);
  EXPECT_NE(file.InitCheck(), B_OK);
  EXPECT_NE(destination_.CreateFile("victim", nullptr), B_OK);
  // mkdirat doesn't follow a link in the leaf, so the link itself counts as the existing entry.
  EXPECT_EQ(destination_.CreateDirectory("escape", nullptr), B_FILE_EXISTS);
  BDirectory through(&destination_, "escape");
  EXPECT_NE(through.InitCheck(), B_OK);
  // Not in an inner component either.
  BFile deeper(&destination_, "escape/victim", B_WRITE_ONLY | B_ERASE_FILE);
  EXPECT_NE(deeper.InitCheck(), B_OK);
  EXPECT_NE(destination_.CreateFile("escape/new", nullptr), B_OK);
  EXPECT_NE(destination_.CreateSymLink("escape/new", "x", nullptr), B_OK);
  BEntry entry(&destination_, "escape/victim");
  EXPECT_NE(entry.InitCheck(), B_OK);
  EXPECT_EQ(Victim(), "keep");
  // Neither the file nor the link asked for as "escape/new" may have turned up on the far side.
  EXPECT_FALSE(BEntry((outside_ + "/new").c_str()).Exists());
  // A path-based BFile does not follow a link in its leaf either.
  BFile byPath((inside_ + "/victim").c_str(), B_WRITE_ONLY | B_ERASE_FILE);
  EXPECT_EQ(byPath.InitCheck(), B_LINK_LIMIT);
  EXPECT_EQ(Victim(), "keep");
}

TEST_F(LinkInTheWay, CreatesBelowTheDirectory) {
  BDirectory sub;
  ASSERT_EQ(destination_.CreateDirectory("sub", &sub), B_OK);
  BFile file;
  ASSERT_EQ(sub.CreateFile("data", &file), B_OK);
  EXPECT_EQ(file.Write("abc", 3), 3);
  // The third argument turns the default, emptying the file, into a refusal.
  EXPECT_EQ(destination_.CreateFile("sub/data", nullptr, true), B_FILE_EXISTS);
  BSymLink link;
  ASSERT_EQ(destination_.CreateSymLink("sub/link", "data", &link), B_OK);
  char text[B_PATH_NAME_LENGTH];
  EXPECT_EQ(link.ReadLink(text, sizeof(text)), 4);
  EXPECT_STREQ(text, "data");
  // A buffer of 3 holds two characters and the terminating zero, and the count covers only the
  // characters: 2 for "da".
  EXPECT_EQ(link.ReadLink(text, 3), 2);
  EXPECT_STREQ(text, "da");
  EXPECT_TRUE(destination_.Contains("sub/data", B_FILE_NODE));
  EXPECT_FALSE(destination_.Contains("sub/data", B_DIRECTORY_NODE));
  // The link is judged as a link, not as the file "data" it points to.
  EXPECT_TRUE(destination_.Contains("sub/link", B_SYMLINK_NODE));
  BEntry data((inside_ + "/sub/data").c_str());
  EXPECT_TRUE(destination_.Contains(&data));
  BEntry victim((outside_ + "/victim").c_str());
  EXPECT_FALSE(destination_.Contains(&victim));
  BPath path;
  // An entry made from a directory and a leaf still knows its full path, put together from that of
  // sub.
  BEntry(&sub, "data").GetPath(&path);
  EXPECT_EQ(path, (inside_ + "/sub/data").c_str());
}

TEST_F(LinkInTheWay, IteratesEveryEntryOnce) {
  std::vector<std::string> names;
  BEntry entry;
  while (destination_.GetNextEntry(&entry) == B_OK) {
    char name[B_FILE_NAME_LENGTH];
    entry.GetName(name);
    names.push_back(name);
    // Both names are links and GetNextEntry doesn't traverse by default, so the entries are the
    // links themselves.
    EXPECT_TRUE(entry.IsSymLink());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"escape", "victim"}));
  // The iteration above has reached its end, yet the count is complete, since it runs on a copy.
  // Rewind is still needed before the next GetNextRef.
  EXPECT_EQ(destination_.CountEntries(), 2);
  ASSERT_EQ(destination_.Rewind(), B_OK);
  entry_ref ref;
  ASSERT_EQ(destination_.GetNextRef(&ref), B_OK);
  // Resolving the ref depends on GetNextRef having stored the directory's path in the registry.
  BEntry fromRef(&ref);
  EXPECT_TRUE(fromRef.Exists());
  node_ref node;
  ASSERT_EQ(destination_.GetNodeRef(&node), B_OK);
  // Opening by node works because the path was remembered when SetUp opened destination_.
  BDirectory again(&node);
  EXPECT_EQ(again.InitCheck(), B_OK);
}

TEST(FileTest, ReadWriteSeekAndModes) {
  TestDirectory dir;
  ASSERT_FALSE(dir.Path().empty());
  std::string path = dir.Child("data");
  BFile file(path.c_str(), B_READ_WRITE | B_CREATE_FILE | B_FAIL_IF_EXISTS);
  ASSERT_EQ(file.InitCheck(), B_OK);
  EXPECT_TRUE(file.IsReadable());
  EXPECT_TRUE(file.IsWritable());
  EXPECT_EQ(file.Write("hello world", 11), 11);
  EXPECT_EQ(file.Position(), 11);
  EXPECT_EQ(file.Seek(6, SEEK_SET), 6);
  char text[16] = {};
  EXPECT_EQ(file.Read(text, 5), 5);
  EXPECT_STREQ(text, "world");
  // WriteAt turns the content into "Jello world". SetSize(4) later cuts it to "Jell", and the
  // append makes it "Jell!", the 5 bytes read at the end.
  EXPECT_EQ(file.WriteAt(0, "J", 1), 1);
  EXPECT_EQ(file.ReadAt(0, text, 5), 5);
  EXPECT_EQ(std::string(text, 5), "Jello");
  off_t size = 0;
  ASSERT_EQ(file.GetSize(&size), B_OK);
  EXPECT_EQ(size, 11);
  ASSERT_EQ(file.SetSize(4), B_OK);
  ASSERT_EQ(file.GetSize(&size), B_OK);
  EXPECT_EQ(size, 4);
  EXPECT_EQ(BFile(path.c_str(), B_READ_WRITE | B_CREATE_FILE | B_FAIL_IF_EXISTS).InitCheck(),
            B_FILE_EXISTS);

  BFile append(path.c_str(), B_WRITE_ONLY | B_OPEN_AT_END);
  ASSERT_EQ(append.InitCheck(), B_OK);
  EXPECT_FALSE(append.IsReadable());
  EXPECT_EQ(append.Write("!", 1), 1);
  BFile reader(path.c_str(), B_READ_ONLY);
  // Asks for 16 bytes and gets the 5 that are there: a short count at the end of the file is no
  // error.
  EXPECT_EQ(reader.ReadAt(0, text, sizeof(text)), 5);
  EXPECT_EQ(std::string(text, 5), "Jell!");
  EXPECT_EQ(reader.Write("x", 1), B_FILE_ERROR);

  // A directory is refused even for reading.
  EXPECT_EQ(BFile(dir.Path().c_str(), B_READ_ONLY).InitCheck(), B_IS_A_DIRECTORY);
  EXPECT_EQ(BFile(dir.Child("missing").c_str(), B_READ_ONLY).InitCheck(), B_ENTRY_NOT_FOUND);
  EXPECT_EQ(BFile(path.c_str(), 0x40000000).InitCheck(), B_BAD_VALUE);
}

TEST(FindDirectoryTest, SettingsFollowXdg) {
  const char* saved = getenv("XDG_CONFIG_HOME");
  // Copied at once, because the setenv calls below may make the pointer from getenv invalid.
  std::string savedValue = saved ? saved : "";
  TestDirectory dir;
  ASSERT_FALSE(dir.Path().empty());
  std::string config = dir.Child("config/nested");
  setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  BPath path;
  // Neither "config" nor "nested" exists yet, so with true as the last argument both levels have
  // to be created.
  ASSERT_EQ(find_directory(B_USER_SETTINGS_DIRECTORY, &path, true), B_OK);
  EXPECT_STREQ(path.Path(), config.c_str());
  EXPECT_TRUE(BEntry(config.c_str()).IsDirectory());

  // A relative value is ignored and the folder falls back to .config below HOME. That can be
  // compared only when HOME is set.
  setenv("XDG_CONFIG_HOME", "relative/ignored", 1);
  std::string home = getenv("HOME") ? getenv("HOME") : "";
  ASSERT_EQ(find_directory(B_USER_SETTINGS_DIRECTORY, &path), B_OK);
  if (!home.empty()) {
    EXPECT_EQ(std::string(path.Path()), BPath((home + "/.config").c_str()).Path());
  }
  // The variable belongs to the whole process, so later tests would see a changed value; one that
  // was unset is removed again, not set to an empty string.
  if (saved) {
    setenv("XDG_CONFIG_HOME", savedValue.c_str(), 1);
  } else {
    unsetenv("XDG_CONFIG_HOME");
  }
}

}  // namespace
