/*
 * Tests how the words of a command line become a CommandLine, without running any command. The
 * cases go through Parse, which supplies the program name, so a table row holds just what a user
 * would type. The tests cover the command and its operands, the option fields, the reason given
 * for a refused line, and the names the usage text must mention.
 */
#include "veskctl/CommandLine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Puts the program name in front of its own copy of the words, because the parser takes argv[0] as
// the program: {"backup"} arrives as argc 2. A caller that leaves out error still gives the parser
// a valid string to write to.
status_t Parse(std::vector<const char*> words, CommandLine* line, std::string* error = nullptr) {
  words.insert(words.begin(), "veskctl");
  std::string ignored;
  return ParseCommandLine((int)words.size(), words.data(), line, error ? error : &ignored);
}

// Options and their values must not turn up among the operands: "media add disk --file /b/f"
// leaves just "disk". The catalog list ",A,,B," must come back as one operand, commas and all,
// since the parser does not split it.
TEST(CommandLineTest, ReadsEveryCommand) {
  struct Case {
    std::vector<const char*> words;
    VeskctlCommand command;
    std::vector<std::string> operands;
  } cases[] = {
      {{"selector", "add", "docs", "name == *.txt"},
       VeskctlCommand::kSelectorAdd,
       {"docs", "name == *.txt"}},
      {{"selector", "list"}, VeskctlCommand::kSelectorList, {}},
      {{"media", "add", "disk", "--file", "/b/f"}, VeskctlCommand::kMediaAdd, {"disk"}},
      {{"media", "add", "t", "--tape", "/dev/tape/scsi/0/0/0"}, VeskctlCommand::kMediaAdd, {"t"}},
      {{"tape", "list"}, VeskctlCommand::kTapeList, {}},
      {{"tape", "rewind", "/d"}, VeskctlCommand::kTapeRewind, {"/d"}},
      {{"tape", "erase", "--yes"}, VeskctlCommand::kTapeErase, {}},
      {{"tape", "retension"}, VeskctlCommand::kTapeRetension, {}},
      {{"tape", "load", "/d", "tape2.img"}, VeskctlCommand::kTapeLoad, {"/d", "tape2.img"}},
      {{"media", "list"}, VeskctlCommand::kMediaList, {}},
      {{"catalog", "add", "Home", "--selector", "all files", "--media", "disk", "--volume", "/"},
       VeskctlCommand::kCatalogAdd,
       {"Home"}},
      {{"catalog", "list"}, VeskctlCommand::kCatalogList, {}},
      {{"default", "Home"}, VeskctlCommand::kDefault, {"Home"}},
      {{"backup"}, VeskctlCommand::kBackup, {}},
      {{"backup", ",A,,B,", "--full"}, VeskctlCommand::kBackup, {",A,,B,"}},
      {{"events", "Home"}, VeskctlCommand::kEvents, {"Home"}},
      {{"files", "Home", "Home 3-7-2000:14:05:09.db"},
       VeskctlCommand::kFiles,
       {"Home", "Home 3-7-2000:14:05:09.db"}},
      {{"restore", "Home", "E", "/tmp/r"}, VeskctlCommand::kRestore, {"Home", "E", "/tmp/r"}},
      {{"restore", "Home", "E", "/tmp/r", "--verify", "/a", "/b"},
       VeskctlCommand::kRestore,
       {"Home", "E", "/tmp/r", "/a", "/b"}},
      {{"rebuild", "disk"}, VeskctlCommand::kRebuild, {"disk"}},
      {{"copy", "/media/a", "/media/b", "--verify"},
       VeskctlCommand::kCopy,
       {"/media/a", "/media/b"}},
      {{"--help"}, VeskctlCommand::kHelp, {}},
      {{"backup", "--help"}, VeskctlCommand::kHelp, {}},
  };
  for (const Case& c : cases) {
    // A new CommandLine for each row, so that nothing left by the row before can make this one
    // pass.
    CommandLine line;
    ASSERT_EQ(Parse(c.words, &line), B_OK) << c.words[0];
    EXPECT_EQ(line.command, c.command) << c.words[0];
    EXPECT_EQ(line.operands, c.operands) << c.words[0];
  }
}

// One CommandLine serves the whole test, so a check such as threads == 0 after --threads=1 also
// shows that a parse resets what an earlier one set.
TEST(CommandLineTest, ReadsOptions) {
  CommandLine line;
  // A value may follow its option as the next word or after "=", and a repeated --volume adds to
  // the list in the order given instead of replacing it.
  ASSERT_EQ(Parse({"catalog", "add", "Home", "--selector", "all files", "--media=disk", "--volume",
                   "/", "/home", "--volume", "/data", "--no-compression", "--verify", "--quiet",
                   "--answer", "Cancel"},
                  &line),
            B_OK);
  EXPECT_EQ(line.selector, "all files");
  EXPECT_EQ(line.media, "disk");
  EXPECT_EQ(line.volumes, (std::vector<std::string>{"/", "/home", "/data"}));
  EXPECT_TRUE(line.noCompression);
  EXPECT_TRUE(line.verify);
  EXPECT_TRUE(line.quiet);
  EXPECT_TRUE(line.hasAnswer);
  EXPECT_EQ(line.answer, "Cancel");

  ASSERT_EQ(
      Parse({"selector", "add", "src", "name == *.c", "--filter-dir", "/a", "--filter-dir", "/b"},
            &line),
      B_OK);
  EXPECT_EQ(line.filterDirectories, (std::vector<std::string>{"/a", "/b"}));

  // After "--" a word that looks like an option is an operand, which lets a path beginning with
  // dashes be restored.
  ASSERT_EQ(Parse({"restore", "C", "E", "/d", "--", "--verify"}, &line), B_OK);
  EXPECT_FALSE(line.verify);
  EXPECT_EQ(line.operands.back(), "--verify");

  // An option between the operands must not disturb their order: "/a" still follows "/d".
  ASSERT_EQ(Parse({"restore", "C", "E", "/d", "--all-attributes", "/a"}, &line), B_OK);
  EXPECT_TRUE(line.allAttributes);
  EXPECT_EQ(line.operands, (std::vector<std::string>{"C", "E", "/d", "/a"}));
  ASSERT_EQ(Parse({"restore", "C", "E", "/d"}, &line), B_OK);
  EXPECT_FALSE(line.allAttributes);

  ASSERT_EQ(Parse({"backup", "--full"}, &line), B_OK);
  EXPECT_TRUE(line.full);
  // --full must not imply --yes, because the backup command relies on yes to skip its question
  // about earlier backups.
  EXPECT_FALSE(line.yes);
  ASSERT_EQ(Parse({"backup", "--full", "--yes"}, &line), B_OK);
  EXPECT_TRUE(line.yes);
  EXPECT_TRUE(line.operands.empty());
  EXPECT_FALSE(line.noWait);
  // The first row names its type because nested braces alone give the loop no element type to
  // deduce.
  for (std::vector<const char*> job : {std::vector<const char*>{"backup", "A", "--no-wait"},
                                       {"restore", "C", "E", "/d", "--no-wait"},
                                       {"rebuild", "M", "--no-wait"},
                                       {"check", "C", "--read-data", "--no-wait"}}) {
    ASSERT_EQ(Parse(job, &line), B_OK) << job[0];
    EXPECT_TRUE(line.noWait) << job[0];
  }
  EXPECT_NE(Parse({"events", "C", "--no-wait"}, &line), B_OK);
  ASSERT_EQ(Parse({"backup", "A", "--threads", "4"}, &line), B_OK);
  EXPECT_EQ(line.threads, 4);
  ASSERT_EQ(Parse({"backup", "--threads=1"}, &line), B_OK);
  EXPECT_EQ(line.threads, 1);
  ASSERT_EQ(Parse({"backup"}, &line), B_OK);
  // 0 can stand for "not given" because the parser refuses 0 as a value.
  EXPECT_EQ(line.threads, 0);
  ASSERT_EQ(Parse({"restore", "C", "E", "/d", "--threads", "3", "/a"}, &line), B_OK);
  EXPECT_EQ(line.threads, 3);
  // The 3 belongs to --threads, so C, E, /d and /a remain as the four operands.
  EXPECT_EQ(line.operands.size(), 4u);
  ASSERT_EQ(Parse({"restore", "C", "E", "/d", "--verify", "--threads=1"}, &line), B_OK);
  EXPECT_EQ(line.threads, 1);

  for (std::vector<const char*> add :
       {std::vector<const char*>{"selector", "add", "s", "name == *", "--replace"},
        {"media", "add", "m", "--file", "/f", "--replace"},
        {"catalog", "add", "C", "--selector", "s", "--media", "m", "--volume", "/", "--replace"}}) {
    ASSERT_EQ(Parse(add, &line), B_OK) << add[0];
    EXPECT_TRUE(line.replace) << add[0];
  }
  ASSERT_EQ(Parse({"selector", "add", "s", "name == *"}, &line), B_OK);
  EXPECT_FALSE(line.replace);
  for (std::vector<const char*> listing : {std::vector<const char*>{"selector", "list", "--null"},
                                           {"media", "list", "--null"},
                                           {"catalog", "list", "--null"},
                                           {"events", "C", "--null"},
                                           {"files", "C", "E", "--null"}}) {
    ASSERT_EQ(Parse(listing, &line), B_OK) << listing[0];
    EXPECT_TRUE(line.nullSeparated) << listing[0];
  }
  ASSERT_EQ(Parse({"files", "C", "E"}, &line), B_OK);
  EXPECT_FALSE(line.nullSeparated);
}

// A row holds only the telling part of the reason, which is searched for in the whole text. The
// thread rows test both sides of the range with 0 and 1025, and "2x" shows that a number followed
// by other characters is refused.
TEST(CommandLineTest, RefusesWrongCommandLines) {
  struct Case {
    std::vector<const char*> words;
    const char* reason;
  } cases[] = {
      {{}, "no command"},
      {{"frobnicate"}, "unknown command frobnicate"},
      {{"selector", "remove", "x"}, "unknown command selector remove"},
      {{"selector", "add", "x"}, "missing operand"},
      {{"events"}, "missing operand"},
      {{"backup", "A", "B"}, "too many operands"},
      {{"media", "list", "x"}, "too many operands"},
      {{"media", "add", "disk"}, "--file PATH, --tape DEVICE or --device DEVICE is required"},
      {{"media", "add", "disk", "--file", "/f", "--tape", "/t"}, "exclude each other"},
      {{"tape", "erase", "a", "b"}, "too many operands"},
      {{"tape", "load"}, "missing operand"},
      {{"tape", "spin"}, "unknown command tape spin"},
      {{"media", "add", "disk", "--file", "/f", "--device", "/d"}, "exclude each other"},
      {{"media", "add", "disk", "--tape", "/t", "--device", "/d"}, "exclude each other"},
      {{"catalog", "add", "C", "--media", "m", "--volume", "/"}, "--selector SEL is required"},
      {{"catalog", "add", "C", "--selector", "s", "--media", "m"}, "--volume"},
      {{"backup", "--verify"}, "does not apply"},
      {{"events", "C", "--full"}, "does not apply"},
      {{"backup", "--bogus"}, "unknown option --bogus"},
      {{"media", "add", "disk", "--file"}, "needs a value"},
      {{"backup", "--full=yes"}, "takes no value"},
      {{"backup", "--replace"}, "does not apply"},
      {{"restore", "C", "E", "/d", "--null"}, "does not apply"},
      {{"backup", "--all-attributes"}, "does not apply"},
      {{"restore", "C", "E", "/d", "--all-attributes=yes"}, "takes no value"},
      {{"files", "C", "E", "--null=1"}, "takes no value"},
      {{"backup", "--threads", "0"}, "--threads takes a number from 1 to 1024"},
      {{"backup", "--threads", "many"}, "--threads takes a number"},
      {{"backup", "--threads", "2x"}, "--threads takes a number"},
      {{"backup", "--threads"}, "needs a value"},
      {{"restore", "C", "E", "/d", "--threads", "0"}, "--threads takes a number from 1 to 1024"},
      {{"restore", "C", "E", "/d", "--threads", "1025"}, "--threads takes a number"},
      {{"restore", "C", "E", "/d", "--threads=-2"}, "--threads takes a number"},
      {{"restore", "C", "E", "/d", "--threads"}, "needs a value"},
      {{"check", "C", "--threads", "2"}, "does not apply"},
  };
  for (const Case& c : cases) {
    CommandLine line;
    std::string error;
    // The reason labels a failure here, not words[0], because the first row has no words at all.
    EXPECT_EQ(Parse(c.words, &line, &error), B_BAD_VALUE) << c.reason;
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
  }
}

// The names are looked for as plain substrings, so the wording and layout of the usage text may
// change as long as each listed name is still spelled out.
TEST(CommandLineTest, UsageListsEveryCommand) {
  std::string usage = UsageText();
  for (const char* command :
       {"selector add", "selector list", "media add", "media list", "catalog add", "catalog list",
        "default", "backup", "events", "files", "restore", "rebuild", "copy", "duplicate",
        "--device", "--answer", "--quiet", "--replace", "--null"}) {
    EXPECT_NE(usage.find(command), std::string::npos) << command;
  }
}

}  // namespace
