/*
 * Checks the path rules that keep files out of a backup, the parsing of a swaps text, and the
 * filling of message texts. The path cases run against one object whose swap files, Trash folder
 * and user id are set by hand, so they don't depend on the machine. The loading test goes through
 * a real temporary file and the environment instead, and ends with a second load on the same
 * object.
 */
#include "jobs/BackupExclusions.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "jobs/JobText.h"

namespace {

TEST(BackupExclusionsTest, PathRules) {
  BackupExclusions exclusions;
  // The second swap file lies on the /data volume, so the row for it on mount "/data" passes only
  // if the listed full path is compared, not just the part below the mount.
  exclusions.SetSwapFiles({"/swapfile", "/data/my swap"});
  exclusions.SetUserTrash("/home/u/.local/share/Trash");
  // With id 1000 the volume Trash folders are .Trash-1000 and .Trash/1000; the rows with 100,
  // 1001, 10000 and 1000a check that the id must match whole.
  exclusions.SetUserId(1000);
  struct Case {
    const char* path;
    const char* mount;
    bool excluded;
  } cases[] = {
      {"/boot/var/tmp", "/", true},
      {"/boot/var", "/", false},
      {"/boot/home/Desktop", "/", true},
      {"/boot/home/Desktop/a", "/", false},
      {"/boot/home/Desktop/Trash", "/", false},
      {"/boot/home/Desktop/Trash/a", "/", true},
      {"/x/PAGEFILE.SYS", "/", true},
      {"/x/pagefile.sys", "/", false},
      {"/y/z/__mime_table", "/", true},
      {"/var/swap", "/", true},
      {"/Data/var/swap", "/Data", true},
      {"/Data/var/swap2", "/Data", false},
      {"/Data/x/var/swap", "/Data", false},
      {"/var/swap", "/Data", true},  // not below /Data: the whole path counts
      {"/swapfile", "/", true},
      {"/swapfile.old", "/", false},
      {"/data/my swap", "/data", true},
      {"/home/u/.local/share/Trash", "/", false},
      {"/home/u/.local/share/Trash/files/a", "/", true},
      {"/home/u/.local/share/Trash/info", "/", true},
      {"/home/u/.local/share/Trashcan/a", "/", false},
      {"/media/usb/.Trash-1000", "/media/usb", false},
      {"/media/usb/.Trash-1000/files/a", "/media/usb", true},
      {"/media/usb/.Trash-1001/files/a", "/media/usb", false},
      {"/media/usb/.Trash/1000/files/a", "/media/usb", true},
      {"/media/usb/.Trash/1000", "/media/usb", false},
      {"/.Trash-1000/files/a", "/", true},
      {"/media/usb/.Trash-10000/files/a", "/media/usb", false},
      {"/media/usb/.Trash-100/files/a", "/media/usb", false},
      {"/media/usb/.Trash-1000/a", "/media/usb/", true},
      {"/media/usb/.Trash/1000/a", "/media/usb/", true},
      {"/media/usb/.Trash/1000a/b", "/media/usb", false},
      {"/Data/var/swap", "/Data/", true},
      {"/var/swap", "/var/swap", false},  // the volume's root is "/" on it
      {"/Data", "/Data", false},
      {"", "/", false},
      {"/home/u/notes.txt", "/", false},
  };
  // EXPECT_EQ doesn't stop the loop, so one run reports each failing row with its path and mount.
  for (const Case& c : cases) {
    EXPECT_EQ(exclusions.ExcludesPath(c.path, c.mount), c.excluded) << c.path << " on " << c.mount;
  }
}

TEST(BackupExclusionsTest, PathOnVolume) {
  EXPECT_EQ(BackupExclusions::PathOnVolume("/Data/var/swap", "/Data"), "/var/swap");
  EXPECT_EQ(BackupExclusions::PathOnVolume("/Data", "/Data"), "/");
  // "/Data" is a text prefix of "/Database" but not its parent, so the path comes back whole.
  EXPECT_EQ(BackupExclusions::PathOnVolume("/Database/x", "/Data"), "/Database/x");
  EXPECT_EQ(BackupExclusions::PathOnVolume("/home/a", "/"), "/home/a");
}

TEST(BackupExclusionsTest, ParsesProcSwapsAndLoadsIt) {
  // The doubled backslash puts the four characters \040 in the text; octal 40 is 32, a space.
  const char* text =
      "Filename\t\t\t\tType\t\tSize\t\tUsed\t\tPriority\n"
      "/dev/sda2                               partition\t8388604\t\t0\t\t-2\n"
      "/swap\\040file                           file\t\t1048572\t\t0\t\t-3\n";
  EXPECT_EQ(BackupExclusions::ParseSwaps(text),
            (std::vector<std::string>{"/dev/sda2", "/swap file"}));
  EXPECT_TRUE(BackupExclusions::ParseSwaps("Filename Type Size Used Priority\n").empty());
  EXPECT_TRUE(BackupExclusions::ParseSwaps("").empty());

  // A writable array, since mkdtemp replaces the X's in place.
  char folder[] = "/tmp/exclusions.XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  std::string swaps = std::string(folder) + "/swaps";
  FILE* file = fopen(swaps.c_str(), "w");
  fputs(text, file);
  fclose(file);
  // Must precede Load, which takes the Trash folder from the environment.
  setenv("XDG_DATA_HOME", folder, 1);
  BackupExclusions exclusions;
  exclusions.Load(swaps.c_str());
  EXPECT_TRUE(exclusions.ExcludesPath("/swap file", "/"));
  EXPECT_TRUE(exclusions.ExcludesPath(std::string(folder) + "/Trash/files/x", "/"));
  EXPECT_FALSE(exclusions.ExcludesPath(std::string(folder) + "/Trash", "/"));
  unsetenv("XDG_DATA_HOME");

  // Loading again must replace the earlier swap list, not add to it.
  exclusions.Load((std::string(folder) + "/missing").c_str());
  EXPECT_FALSE(exclusions.ExcludesPath("/swap file", "/"));
  // The file goes first, because rmdir removes only an empty folder.
  remove(swaps.c_str());
  rmdir(folder);
}

TEST(JobTextTest, FillsOnlyTheFirstPercentS) {
  EXPECT_EQ(FillText("Error loading catalog %s.", "Home"), "Error loading catalog Home.");
  EXPECT_EQ(FillText("%s and %s", "a"), "a and %s");
  EXPECT_EQ(FillText("100%% of %s", "it"), "100% of it");
  EXPECT_EQ(FillText("%n%d%x %s", "v"), "%n%d%x v");
  EXPECT_EQ(FillText("no conversion", "v"), "no conversion");
  // The inserted value is not scanned again, so its own conversions stay literal.
  EXPECT_EQ(FillText("%s", "%s%n"), "%s%n");
  EXPECT_EQ(FillText(nullptr, "v"), "");
}

}  // namespace
