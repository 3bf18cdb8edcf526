// End to end through the real veskctl program: usage, the records, listings, a
// backup and its restore, the rebuild, volume copy, removable disks and a dry run.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "media/LoopDiskDrive_testutil.h"
#include "platform/FileLock.h"
#include "platform/MountedImage_testutil.h"
#include "platform/TmpfsMount_testutil.h"
#include "store/GDatabase.h"

#include "veskctl/VeskctlTest_testutil.h"

namespace fs = std::filesystem;

namespace {

// A command line that cannot be understood ends with status 2 and points to the help text; a
// well-formed command that fails in its work ends with status 1. The tests below keep to this
// difference.
TEST_F(VeskctlTest, UsageAndExitStatuses) {
  Result help = Veskctl({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("restore CATALOG EVENT DEST"), std::string::npos);
  // The wrong command lines are: no command at all, an unknown command, an option that backup does
  // not take, a medium without its place, and events without its catalog.
  for (const std::vector<std::string>& wrong : std::vector<std::vector<std::string>>{
           {}, {"frobnicate"}, {"backup", "--verify"}, {"media", "add", "m"}, {"events"}}) {
    Result result = Veskctl(wrong);
    // The guard is needed because the first case is an empty vector, where wrong[0] would read
    // past the end.
    EXPECT_EQ(result.status, 2) << (wrong.empty() ? "" : wrong[0]);
    EXPECT_NE(result.err.find("veskctl --help"), std::string::npos);
  }
}

// Runs from an empty settings folder, so that the first command also shows what veskctl creates by
// itself before any record is added.
TEST_F(VeskctlTest, RecordsAreAddedListedAndChecked) {
  // Settled on the first run: the folder, the three stores, "all files".
  Result selectors = Veskctl({"selector", "list"});
  EXPECT_EQ(selectors.status, 0);
  EXPECT_EQ(Lines(selectors.out), std::vector<std::string>{"all files"});
  for (const char* store : {"window settings", "backup settings", "daemon settings"})
    EXPECT_TRUE(fs::exists(Settings() + "/" + store)) << store;

  // The parentheses never close. The arguments are complete, so this is status 1 and not a usage
  // error; the whole error output is compared, so nothing else may be printed.
  Result refused = Veskctl({"selector", "add", "bad", "name == (("});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err, "Error: You entered an invalid predicate\n");

  AddHome();
  EXPECT_EQ(Lines(Veskctl({"media", "list"}).out), std::vector<std::string>{"disk"});
  EXPECT_EQ(Lines(Veskctl({"catalog", "list"}).out), std::vector<std::string>{"Home"});

  // tree_ is a plain folder inside the temporary folder. A catalog takes only mount points as
  // volumes, which is why AddHome passes "/".
  Result noVolume =
      Veskctl({"catalog", "add", "X", "--selector", "tree", "--media", "disk", "--volume", tree_});
  EXPECT_EQ(noVolume.status, 1);
  EXPECT_NE(noVolume.err.find("is not the mount point of a volume"), std::string::npos);
  // A catalog's name becomes part of file names in the settings folder, such as "Home events.db",
  // so a slash in it is refused.
  EXPECT_EQ(
      Veskctl({"catalog", "add", "a/b", "--selector", "tree", "--media", "disk", "--volume", "/"})
          .status,
      1);
  // A catalog refers to its selector by name, and no selector "none" has been stored.
  EXPECT_EQ(
      Veskctl({"catalog", "add", "Y", "--selector", "none", "--media", "disk", "--volume", "/"})
          .status,
      1);
  // The default must name a stored catalog: "Nowhere" fails where "Home", added above, is taken.
  EXPECT_EQ(Veskctl({"default", "Nowhere"}).status, 1);
  EXPECT_EQ(Veskctl({"default", "Home"}).status, 0);
}

// Takes each kind of record through the same steps: a refused add that leaves the store untouched,
// a replacing add, and a second refusal whose message shows what is stored now.
TEST_F(VeskctlTest, AddOverATakenNameIsRefusedUnlessReplaced) {
  AddHome();
  struct Case {
    const char* database;
    std::vector<std::string> again;  // the same name, other content
    std::string existing;            // what the refusal says of the stored record
    std::string replaced;            // what it says once --replace stored the new one
  };
  // Each row reuses a name that AddHome stored. The rows run in order on the same settings, so the
  // catalog row meets a "tree" and a "disk" that were already replaced; its messages stay the same
  // because they quote only the names.
  const Case cases[] = {
      {"selectors.db",
       {"selector", "add", "tree", "name == *.new"},
       "There is already a selector named \"tree\" (predicate name == *)",
       "(predicate name == *.new)"},
      {"media.db",
       {"media", "add", "disk", "--file", temp_ + "/media/other.tbk"},
       "There is already a media item named \"disk\" (at " + temp_ + "/media/disk.tbk)",
       "(at " + temp_ + "/media/other.tbk)"},
      {"catalogs.db",
       {"catalog", "add", "Home", "--selector", "all files", "--media", "disk", "--volume", "/"},
       "There is already a catalog named \"Home\" (selector tree, media disk)",
       "(selector all files, media disk)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.database);
    std::string database = Settings() + "/" + c.database;
    // The store's bytes before the attempt; both the refusal and the replacement are measured
    // against them.
    std::string before = ReadFile(database);
    Result refused = Veskctl(c.again);
    EXPECT_EQ(refused.status, 1);
    // rfind with position 0 can match only at the very start, so this tests for a prefix; what
    // follows it in the output is left open.
    EXPECT_EQ(refused.err.rfind("Error: " + c.existing + "; give --replace to replace it.", 0), 0u)
        << refused.err;
    EXPECT_TRUE(ReadFile(database) == before);  // nothing written

    std::vector<std::string> replace = c.again;
    replace.push_back("--replace");
    Result replaced = Veskctl(replace);
    EXPECT_EQ(replaced.status, 0) << replaced.err;
    // Compared inside EXPECT_TRUE, as above, so that a failure does not print the binary contents
    // of both stores.
    EXPECT_TRUE(ReadFile(database) != before);
    // The same add without --replace is refused again, and the refusal quotes the stored record.
    // For the selector it must now say "name == *.new" where it said "name == *" before.
    EXPECT_NE(Veskctl(c.again).err.find(c.replaced), std::string::npos);
  }
  // The selector settled on the first run is taken too.
  EXPECT_EQ(Veskctl({"selector", "add", "all files", "name == x"}).status, 1);
  EXPECT_EQ(Lines(Veskctl({"selector", "list"}).out),
            (std::vector<std::string>{"all files", "tree"}));
}

// Every write to /dev/full fails for want of space. Buffered output may meet that error only when
// it is flushed, so a listing must check its output to the end before it reports success.
TEST_F(VeskctlTest, ListingsThatCannotBeWrittenFail) {
  AddHome();
  for (const std::vector<std::string>& listing : std::vector<std::vector<std::string>>{
           {"--help"}, {"selector", "list"}, {"catalog", "list", "--null"}}) {
    // The second argument takes the place of the standard output, which is then not read back;
    // only the status and the error output can be checked.
    Result result = Veskctl(listing, "/dev/full");
    EXPECT_EQ(result.status, 1) << listing[0];
    EXPECT_EQ(result.err, "Error: The listing could not be written: No space left on device\n");
  }
}

TEST_F(VeskctlTest, RecordThatCannotBeWrittenSaysWhy) {
  // The settings folder lies on a volume of its own, filled to the brim.
  MountedImage volume(temp_ + "/settings.img", config_);
  // Mounting an image needs rights that the test run may lack; the test is then skipped with the
  // reason instead of failing.
  if (!volume.Mounted()) GTEST_SKIP() << volume.Reason();
  // Run while there is still room, so that the settings folder and the selector store exist. The
  // failure below then comes from adding a record and not from creating the store.
  ASSERT_EQ(Veskctl({"selector", "list"}).status, 0);
  int filler = open((config_ + "/filler").c_str(), O_WRONLY | O_CREAT, 0600);
  ASSERT_GE(filler, 0);
  std::string block(65536, 'f');
  // A short write still counts as progress and the loop goes on, so the last free bytes are used
  // up too; it ends when write returns 0 or -1.
  while (write(filler, block.data(), block.size()) > 0) {
  }
  close(filler);

  // The predicate is 40008 bytes long. A short one might still fit into room that the file system
  // has already given to the store's last block, and would then be stored in spite of the full
  // volume.
  Result refused = Veskctl({"selector", "add", "big", "name == " + std::string(40000, 'b')});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err.rfind("Error: The selector big could not be stored: ", 0), 0u)
      << refused.err;
  // The number of free bytes depends on the file system, so only the text after it is compared.
  EXPECT_NE(refused.err.find(" bytes free on the volume of " + Settings() + ")"), std::string::npos)
      << refused.err;
  // The store may hold the bytes of the cut record, but no item more.
  EXPECT_EQ(EntryLister("selectors.db"), std::vector<std::string>{"all files"});

  // A store that must first be made fails as plainly.
  Result media = Veskctl({"media", "add", "disk", "--file", temp_ + "/media/disk.tbk"});
  EXPECT_EQ(media.status, 1);
  EXPECT_NE(media.err.find(" bytes free on the volume of " + Settings() + ")"), std::string::npos)
      << media.err;
}

TEST_F(VeskctlTest, OddNamesAreListedEscapedOrRaw) {
  struct Name {
    std::string raw;
    std::string shown;
  };
  // Control characters become C escapes: a newline turns into the two characters \n, and the
  // escape byte 0x1b into octal \033. A backslash is doubled, so that a real one cannot be
  // mistaken for the start of an escape. Valid UTF-8 passes through unchanged.
  const Name names[] = {
      {"new\nline", "new\\nline"},
      {"tab\there", "tab\\there"},
      {"esc\x1b[31m", "esc\\033[31m"},
      {"back\\slash", "back\\\\slash"},
      {"caf\xc3\xa9 \xe2\x98\x95", "caf\xc3\xa9 \xe2\x98\x95"},
  };
  for (const Name& name : names) WriteFile(tree_ + "/" + name.raw, "x");
  AddHome();
  ASSERT_EQ(Veskctl({"backup", "Home"}).status, 0);
  std::vector<std::string> events = Lines(Veskctl({"events", "Home"}).out);
  // A fatal check, because events[0] is read below and would not exist in an empty list.
  ASSERT_EQ(events.size(), 1u);

  Result listed = Veskctl({"files", "Home", events[0]});
  EXPECT_EQ(listed.status, 0) << listed.err;
  std::vector<std::string> lines = Lines(listed.out);
  // One line for the tree's folder and one for each name: no line broken.
  EXPECT_EQ(lines.size(), std::size(names) + 1);
  for (const Name& name : names)
    EXPECT_NE(std::find(lines.begin(), lines.end(), tree_ + "/" + name.shown), lines.end())
        << name.shown;

  // With --null the names come out raw and each ends with a zero byte. No path can contain that
  // byte, so even a name with a newline in it can be split off without doubt.
  Result raw = Veskctl({"files", "Home", events[0], "--null"});
  EXPECT_EQ(raw.status, 0) << raw.err;
  // Must stop the test when it fails: back() on an empty string is undefined.
  ASSERT_FALSE(raw.out.empty());
  EXPECT_EQ(raw.out.back(), '\0');
  std::vector<std::string> paths;
  std::stringstream stream(raw.out);
  // getline yields no empty item after the final zero byte, so the five names and the tree's
  // folder give exactly six paths.
  for (std::string path; std::getline(stream, path, '\0');) paths.push_back(path);
  EXPECT_EQ(paths.size(), std::size(names) + 1);
  for (const Name& name : names)
    EXPECT_NE(std::find(paths.begin(), paths.end(), tree_ + "/" + name.raw), paths.end())
        << name.shown;

  // Record names are listed the same way.
  ASSERT_EQ(Veskctl({"selector", "add", "two\nlines", "name == *"}).status, 0);
  EXPECT_EQ(Veskctl({"selector", "list"}).out, "all files\ntree\ntwo\\nlines\n");
  // The length has to be given, as a string built from the literal alone would end at the first
  // zero byte. It counts 10 bytes for "all files", 5 for "tree" and 10 for the name with the
  // newline, each with its zero byte: 25.
  EXPECT_EQ(Veskctl({"selector", "list", "--null"}).out,
            std::string("all files\0tree\0two\nlines\0", 25));
}

// Follows one backup through its whole use: the event it records, the paths in that event, and
// restores of everything, of one folder, with several threads and into different kinds of
// destination.
TEST_F(VeskctlTest, BackupEventsFilesAndRestore) {
  WriteFile(tree_ + "/docs/a.txt", "alpha");
  WriteFile(tree_ + "/docs/b.txt", std::string(100000, 'b'));
  WriteFile(tree_ + "/other/c.txt", "gamma");
  AddHome();

  // Without a default catalog the job has nothing to run.
  Result missing = Veskctl({"backup"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("The default backup catalog seems to be missing"), std::string::npos);

  // Once a default is stored, backup without a name runs that catalog.
  ASSERT_EQ(Veskctl({"default", "Home"}).status, 0);
  Result backup = Veskctl({"backup"});
  EXPECT_EQ(backup.status, 0) << backup.err;
  EXPECT_EQ(backup.err, "");  // no terminal: no progress line

  std::vector<std::string> events = Lines(Veskctl({"events", "Home"}).out);
  ASSERT_EQ(events.size(), 1u);
  // An event's name starts with its catalog's name and a space. It is also the name of its file
  // list in the settings folder.
  EXPECT_EQ(events[0].rfind("Home ", 0), 0u);
  std::vector<std::string> files = Lines(Veskctl({"files", "Home", events[0]}).out);
  for (const char* path : {"/docs", "/docs/a.txt", "/docs/b.txt", "/other/c.txt"})
    EXPECT_NE(std::find(files.begin(), files.end(), tree_ + path), files.end()) << path;
  // The right prefix is not enough: an event must be known to the catalog. The next check does the
  // same for a name that would lead out of the settings folder.
  EXPECT_EQ(Veskctl({"files", "Home", "Home nonsense.db"}).status, 1);
  EXPECT_EQ(Veskctl({"files", "Home", "../../etc/passwd"}).status, 1);

  std::string everything = temp_ + "/all";
  fs::create_directories(everything);
  Result restore = Veskctl({"restore", "Home", events[0], everything, "--verify"});
  EXPECT_EQ(restore.status, 0) << restore.err;
  // The catalog's volume is "/", so nothing is stripped and the full path of the tree appears
  // again below the destination.
  EXPECT_EQ(ReadFile(everything + tree_ + "/docs/b.txt"), std::string(100000, 'b'));
  EXPECT_EQ(ReadFile(everything + tree_ + "/other/c.txt"), "gamma");

  // The run's own worker threads, or a count it refuses.
  std::string threaded = temp_ + "/threaded";
  Result threads = Veskctl({"restore", "Home", events[0], threaded, "--verify", "--threads", "3"});
  EXPECT_EQ(threads.status, 0) << threads.err;
  EXPECT_EQ(ReadFile(threaded + tree_ + "/docs/b.txt"), std::string(100000, 'b'));
  // A count outside 1 to 1024 is a usage error, hence status 2 and not the 1 of a failed restore.
  Result refused = Veskctl({"restore", "Home", events[0], threaded, "--threads", "0"});
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(refused.err.find("--threads takes a number from 1 to 1024"), std::string::npos)
      << refused.err;

  std::string chosen = temp_ + "/chosen";
  fs::create_directories(chosen);
  // A path after the destination limits the restore to that folder and what lies below it; the
  // trailing slash makes no difference. The folder "other" must not even be created.
  EXPECT_EQ(Veskctl({"restore", "Home", events[0], chosen, tree_ + "/docs/"}).status, 0);
  EXPECT_EQ(ReadFile(chosen + tree_ + "/docs/a.txt"), "alpha");
  EXPECT_FALSE(fs::exists(chosen + tree_ + "/other"));
  // A chosen path that the event does not hold is an error, not an empty success.
  EXPECT_EQ(Veskctl({"restore", "Home", events[0], chosen, tree_ + "/nothing"}).status, 1);
  // A destination that does not exist yet is made; one that is a file is refused.
  std::string fresh = temp_ + "/new/folder";
  // Two levels are missing here, "new" and "folder", and both have to be made.
  EXPECT_EQ(Veskctl({"restore", "Home", events[0], fresh}).status, 0);
  EXPECT_EQ(ReadFile(fresh + tree_ + "/other/c.txt"), "gamma");
  WriteFile(temp_ + "/a-file", "x");
  EXPECT_EQ(Veskctl({"restore", "Home", events[0], temp_ + "/a-file"}).status, 1);
}

TEST_F(VeskctlTest, DamagedOrMissingFileListsAreReported) {
  WriteFile(tree_ + "/docs/a.txt", "alpha");
  WriteFile(tree_ + "/other/c.txt", "gamma");
  AddHome();
  ASSERT_EQ(Veskctl({"backup", "Home"}).status, 0);
  std::vector<std::string> events = Lines(Veskctl({"events", "Home"}).out);
  ASSERT_EQ(events.size(), 1u);

  // One entry's record in the file list is cut short.
  ASSERT_EQ(GDatabase::Initialize(Settings().c_str()), B_OK);
  {
    // The test opens the file list in its own process, by the event's name within the folder given
    // to Initialize.
    GDatabase list(events[0].c_str());
    ASSERT_EQ(list.Open(0), B_OK);
    // Two bytes take the place of the entry's record while its key, the path, stays. That is how
    // the restore can still name the file it has to leave out.
    ASSERT_EQ(list.WriteItem((tree_ + "/docs/a.txt").c_str(), "xx", 2), B_OK);
    // Closed before veskctl, a separate process, opens the same file.
    ASSERT_EQ(list.Close(), B_OK);
  }
  std::string destination = temp_ + "/restore";
  Result restore = Veskctl({"restore", "Home", events[0], destination});
  EXPECT_EQ(restore.status, 1);
  EXPECT_NE(restore.err.find("Could not restore " + tree_ +
                             "/docs/a.txt: its entry in the file list is damaged."),
            std::string::npos)
      << restore.err;
  // One damaged entry costs only its own file: the restore goes on with the others and tells of
  // the loss through its status.
  EXPECT_EQ(ReadFile(destination + tree_ + "/other/c.txt"), "gamma");

  // The list itself is gone.
  ASSERT_TRUE(fs::remove(Settings() + "/" + events[0]));
  // The catalog still records the event, so the error speaks of a missing file list and not of an
  // unknown event. Both commands must print exactly this text.
  std::string missing = "Error: The file list " + events[0] +
                        " of the catalog Home is missing from the settings folder.\n";
  for (const std::vector<std::string>& command : std::vector<std::vector<std::string>>{
           {"files", "Home", events[0]}, {"restore", "Home", events[0], destination}}) {
    Result result = Veskctl(command);
    EXPECT_EQ(result.status, 1) << command[0];
    EXPECT_EQ(result.err, missing) << command[0];
  }
}

TEST_F(VeskctlTest, RebuildGivesBackTheSameRecords) {
  WriteFile(tree_ + "/a.txt", "alpha");
  WriteFile(tree_ + "/dir/b.bin", std::string(300000, '\x07'));
  AddHome();
  ASSERT_EQ(Veskctl({"backup", "Home"}).status, 0);
  // The second run waits for a second of its own.
  WriteFile(tree_ + "/dir/c.txt", "changed later");
  ASSERT_EQ(Veskctl({"backup", "Home"}).status, 0);

  // The keys of the catalog's event database are the event names, and each name opens a file list
  // in turn. All of them are read now, because the settings folder is removed below.
  std::vector<std::string> events = EntryLister("Home events.db");
  ASSERT_EQ(events.size(), 2u);
  std::vector<std::vector<std::string>> lists;
  for (const std::string& event : events) lists.push_back(EntryLister(event));
  std::vector<std::string> catalogs = EntryLister("catalogs.db");

  // The settings folder is lost; the media record is made again.
  fs::remove_all(Settings());
  ASSERT_EQ(Veskctl({"media", "add", "disk", "--file", temp_ + "/media/disk.tbk"}).status, 0);
  // The medium's file lies outside the settings folder and survives its loss. With only the media
  // record made again, everything else has to be read back from the medium.
  Result rebuild = Veskctl({"rebuild", "disk"});
  EXPECT_EQ(rebuild.status, 0) << rebuild.err;

  EXPECT_EQ(EntryLister("catalogs.db"), catalogs);
  EXPECT_EQ(EntryLister("Home events.db"), events);
  for (size_t i = 0; i < events.size(); i++)
    EXPECT_EQ(EntryLister(events[i]), lists[i]) << events[i];
  // Only searched, not compared as a whole, since a fresh settings folder also gets the selector
  // "all files" by itself.
  std::vector<std::string> selectors = EntryLister("selectors.db");
  EXPECT_NE(std::find(selectors.begin(), selectors.end(), "tree"), selectors.end());

  // What was rebuilt restores.
  std::string destination = temp_ + "/restore";
  fs::create_directories(destination);
  // The comparisons above look at keys alone; this restore shows that the records behind them are
  // usable too.
  EXPECT_EQ(Veskctl({"restore", "Home", events[1], destination}).status, 0);
  EXPECT_EQ(ReadFile(destination + tree_ + "/dir/c.txt"), "changed later");
}

TEST_F(VeskctlTest, CopiesOneVolumeOntoAnother) {
  MountedImage source(temp_ + "/src.img", temp_ + "/src", 16);
  if (!source.Mounted()) GTEST_SKIP() << source.Reason();
  MountedImage destination(temp_ + "/dst.img", temp_ + "/dst", 16);
  if (!destination.Mounted()) GTEST_SKIP() << destination.Reason();
  WriteFile(temp_ + "/src/docs/a", "alpha");
  WriteFile(temp_ + "/src/b", "beta");
  // The link holds an absolute path into the source volume, the case in which a plain copy would
  // still point back there.
  symlink((temp_ + "/src/b").c_str(), (temp_ + "/src/docs/to-b").c_str());

  // The slash at the end of the destination is allowed: it still counts as the volume's mount
  // point.
  Result copy = Veskctl({"copy", temp_ + "/src", temp_ + "/dst/", "--verify"});
  EXPECT_EQ(copy.status, 0) << copy.err;
  EXPECT_EQ(ReadFile(temp_ + "/dst/docs/a"), "alpha");
  EXPECT_EQ(ReadFile(temp_ + "/dst/b"), "beta");
  // The link's target is moved along with the copy: a target of /src/b below the temporary folder
  // becomes /dst/b, so the copied volume does not depend on its source.
  EXPECT_EQ(fs::read_symlink(temp_ + "/dst/docs/to-b"), temp_ + "/dst/b");

  // An entry that cannot be copied is named on the error stream, with the
  // reason, and the copy goes on; the exit status tells.
  fs::remove(temp_ + "/dst/b");
  // A folder with something in it now stands where the file b belongs, so the file can neither be
  // written there nor simply take its place.
  fs::create_directories(temp_ + "/dst/b/in-the-way");
  WriteFile(temp_ + "/src/c", "gamma");
  Result blocked = Veskctl({"copy", temp_ + "/src", temp_ + "/dst"});
  EXPECT_EQ(blocked.status, 1);
  EXPECT_NE(blocked.err.find("Error duplicating item: " + temp_ + "/src/b (Is a directory)"),
            std::string::npos)
      << blocked.err;
  // The file c was made after the first copy, so it can only have come from the run that failed on
  // b.
  EXPECT_EQ(ReadFile(temp_ + "/dst/c"), "gamma");

  struct Refused {
    std::vector<std::string> arguments;
    int status;
    std::string message;
  } refused[] = {
      {{"copy", temp_ + "/src", temp_ + "/src"},
       1,
       "The source and destination volumes are the same."},
      {{"copy", temp_ + "/src", temp_ + "/src/docs"}, 1, "is not the mount point of a volume"},
      {{"copy", temp_ + "/src"}, 2, ""},
  };
  for (const Refused& r : refused) {
    Result result = Veskctl(r.arguments);
    EXPECT_EQ(result.status, r.status) << r.arguments.back();
    EXPECT_NE(result.err.find(r.message), std::string::npos) << result.err;
  }
}

// The settings folder is lost and rebuilt from the medium: the catalog gets
// back the volume its files lie on and the selector the folder they lie in,
// so the next runs back up that folder alone and a restore leaves out the
// volume's mount point, as with the original records.
TEST_F(VeskctlTest, ARebuiltCatalogBacksUpAndRestoresLikeTheOriginal) {
  std::string volume = temp_ + "/volume";
  TmpfsMount tmpfs(volume, "8m");
  if (!tmpfs.Mounted()) GTEST_SKIP() << tmpfs.Reason();
  // The tree lies two levels below the mount point and beside "other". A filter set too high, at
  // the volume or at "data", would therefore take files that do not belong to it.
  std::string tree = volume + "/data/tree";
  WriteFile(tree + "/a.txt", "alpha");
  WriteFile(tree + "/sub/b.txt", "beta");
  WriteFile(volume + "/data/other/c.txt", "gamma");
  // The records are added one by one because AddHome ties its catalog to "/" and to tree_, while
  // this one needs the small volume.
  ASSERT_EQ(Veskctl({"selector", "add", "tree", "name == *", "--filter-dir", tree}).status, 0);
  ASSERT_EQ(Veskctl({"media", "add", "disk", "--file", temp_ + "/media/disk.tbk"}).status, 0);
  ASSERT_EQ(Veskctl({"catalog", "add", "Home", "--selector", "tree", "--media", "disk", "--volume",
                     volume})
                .status,
            0);
  ASSERT_EQ(Veskctl({"backup", "Home"}).status, 0);

  fs::remove_all(Settings());
  ASSERT_EQ(Veskctl({"media", "add", "disk", "--file", temp_ + "/media/disk.tbk"}).status, 0);
  Result rebuild = Veskctl({"rebuild", "disk"});
  EXPECT_EQ(rebuild.status, 0) << rebuild.err;
  // The rebuild reports what it worked out for each catalog on the error stream, even when it
  // succeeds.
  EXPECT_NE(
      rebuild.err.find("Catalog Home: volumes " + volume + "; filter directories " + tree + "\n"),
      std::string::npos)
      << rebuild.err;
  std::vector<std::string> events = Lines(Veskctl({"events", "Home"}).out);
  ASSERT_EQ(events.size(), 1u);

  // The restore strips the volume's mount point.
  std::string destination = temp_ + "/restore";
  Result restore = Veskctl({"restore", "Home", events[0], destination});
  EXPECT_EQ(restore.status, 0) << restore.err;
  // The file was saved as the mount point followed by /data/tree/a.txt; with the mount point
  // removed, /data/tree/a.txt is what remains below the destination.
  EXPECT_EQ(ReadFile(destination + "/data/tree/a.txt"), "alpha");
  EXPECT_EQ(ReadFile(destination + "/data/tree/sub/b.txt"), "beta");
  EXPECT_FALSE(fs::exists(destination + volume));

  // The next incremental run and a full one take the tree and nothing else.
  WriteFileLater(tree + "/new.txt", "new");
  // Its name matches "name == *" and it is as new as the other file, so only the filter directory
  // can keep it out.
  WriteFileLater(volume + "/data/other/new.txt", "not selected");
  Result incremental = Veskctl({"backup", "Home"});
  ASSERT_EQ(incremental.status, 0) << incremental.err;
  // Looks through all events of the catalog, so the test need not know the name of the one just
  // made.
  EXPECT_TRUE(Holds(EveryRecordedPath("Home"), tree + "/new.txt"));
  Result full = Veskctl({"backup", "Home", "--full", "--yes"});
  ASSERT_EQ(full.status, 0) << full.err;
  std::vector<std::string> recorded = EveryRecordedPath("Home");
  for (const char* path : {"/a.txt", "/sub", "/sub/b.txt", "/new.txt"})
    EXPECT_TRUE(Holds(recorded, tree + path)) << path;
  // The tree's own folder passes as well, because its path is the prefix itself.
  for (const std::string& path : recorded)
    EXPECT_EQ(path.rfind(tree, 0), 0u) << path << " lies outside the filter directory";
}

// Files whose volume is not mounted at the rebuild give their catalog no
// volume, and the rebuild says which folder no mounted volume holds.
TEST_F(VeskctlTest, ARebuildNamesTheFoldersWhoseVolumeIsNotMounted) {
  std::string volume = temp_ + "/volume";
  TmpfsMount tmpfs(volume, "8m");
  if (!tmpfs.Mounted()) GTEST_SKIP() << tmpfs.Reason();
  WriteFile(volume + "/photos/1.jpg", "one");
  WriteFile(volume + "/photos/2.jpg", "two");
  ASSERT_EQ(Veskctl({"media", "add", "disk", "--file", temp_ + "/media/disk.tbk"}).status, 0);
  // This selector has no --filter-dir, so the filter directory in the message below comes from
  // where the saved files lay.
  ASSERT_EQ(Veskctl({"selector", "add", "photos", "name == *.jpg"}).status, 0);
  ASSERT_EQ(Veskctl({"catalog", "add", "Photos", "--selector", "photos", "--media", "disk",
                     "--volume", volume})
                .status,
            0);
  ASSERT_EQ(Veskctl({"backup", "Photos"}).status, 0);
  // The medium stays readable, but the mount table no longer holds the volume these files came
  // from.
  tmpfs.Unmount();

  fs::remove_all(Settings());
  ASSERT_EQ(Veskctl({"media", "add", "disk", "--file", temp_ + "/media/disk.tbk"}).status, 0);
  Result rebuild = Veskctl({"rebuild", "disk"});
  EXPECT_EQ(rebuild.status, 0) << rebuild.err;
  std::string photos = volume + "/photos";
  // Everything is matched up to the newline, so the folder must be named in full and be the only
  // one listed.
  EXPECT_NE(rebuild.err.find("Catalog Photos: no volumes; filter directories " + photos +
                             "; no mounted volume holds " + photos + "\n"),
            std::string::npos)
      << rebuild.err;
  // The catalog is there, without a volume: its backup fails.
  EXPECT_EQ(Lines(Veskctl({"catalog", "list"}).out), std::vector<std::string>{"Photos"});
  EXPECT_NE(Veskctl({"backup", "Photos"}).status, 0);
}

// A removable-disk drive as a media item: the backup writes "catalog 0" on
// the disk in the drive, and the restore, finding that disk mounted with its
// segment, asks nothing.
TEST_F(VeskctlTest, RemovableDiskMediaBackUpAndRestore) {
  LoopDiskDrive drive(temp_, 1, 8);
  if (!drive.Ready()) GTEST_SKIP() << drive.Reason();
  // An existing folder, so it is refused for its kind and not for being absent.
  Result notADevice = Veskctl({"media", "add", "odd", "--device", temp_ + "/media"});
  EXPECT_EQ(notADevice.status, 1);
  EXPECT_NE(notADevice.err.find("is no block device"), std::string::npos) << notADevice.err;
  // A medium is either a device or a file; giving both is a usage error.
  EXPECT_EQ(Veskctl({"media", "add", "both", "--device", drive.Device(), "--file", "x"}).status, 2);
  ASSERT_EQ(Veskctl({"media", "add", "drive", "--device", drive.Device()}).status, 0);
  WriteFile(tree_ + "/docs/a.txt", "alpha");
  WriteFile(tree_ + "/docs/b.txt", std::string(300000, 'b'));
  ASSERT_EQ(Veskctl({"selector", "add", "tree", "name == *", "--filter-dir", tree_}).status, 0);
  ASSERT_EQ(
      Veskctl({"catalog", "add", "Home", "--selector", "tree", "--media", "drive", "--volume", "/"})
          .status,
      0);
  Result backup = Veskctl({"backup", "Home"});
  EXPECT_EQ(backup.status, 0) << backup.err;
  // This text would mean that the backup did not find the disk in the drive.
  EXPECT_EQ(backup.err.find("Can't find any volumes"), std::string::npos) << backup.err;
  // The test mounts the disk to look at it and leaves it mounted, which is the state the restore
  // below is meant to find.
  ASSERT_TRUE(drive.Mount());
  EXPECT_TRUE(fs::exists(drive.OnDisk("catalog 0")));

  std::vector<std::string> events = Lines(Veskctl({"events", "Home"}).out);
  ASSERT_EQ(events.size(), 1u);
  std::string destination = temp_ + "/all";
  Result restore = Veskctl({"restore", "Home", events[0], destination, "--verify"});
  EXPECT_EQ(restore.status, 0) << restore.err;
  // No request for a disk may appear, as the segment is already within reach.
  EXPECT_EQ(restore.err.find("Please be sure"), std::string::npos) << restore.err;
  EXPECT_EQ(ReadFile(destination + tree_ + "/docs/b.txt"), std::string(300000, 'b'));
}

// A disk image stands for the raw device: both prompts are printed, the
// copy goes through an image in $TMPDIR that is gone afterwards.
TEST_F(VeskctlTest, DuplicateCopiesADiskThroughAPrivateImage) {
  std::string device = temp_ + "/floppy.img";
  std::string contents;
  // The cast keeps the low eight bits. i * 31 alone would repeat every 256 bytes and hide swapped
  // blocks; with i / 7 added the pattern repeats only after 896, so neighbouring blocks of 512 or
  // 4096 bytes differ. The length of 200000 is no multiple of 512 either, so a short last piece
  // must be copied too.
  for (int i = 0; i < 200000; i++) contents += static_cast<char>(i * 31 + i / 7);
  WriteFile(device, contents);
  std::string scratch = temp_ + "/scratch";
  fs::create_directories(scratch);
  // Programs started by the test inherit its environment; the variable is taken away again after
  // both runs, so that later tests do not see it.
  setenv("TMPDIR", scratch.c_str(), 1);
  Result copy = Veskctl({"duplicate", device});
  Result missing = Veskctl({"duplicate", temp_ + "/no-such-disk"});
  unsetenv("TMPDIR");
  EXPECT_EQ(copy.status, 0) << copy.err;
  EXPECT_NE(copy.err.find("Insert source disk."), std::string::npos) << copy.err;
  EXPECT_NE(copy.err.find("Insert destination disk."), std::string::npos) << copy.err;
  // Source and destination are the same file here, so a correct copy leaves it exactly as it was,
  // in length and in bytes.
  EXPECT_EQ(ReadFile(device), contents);
  // Covers both runs: neither the copy that worked nor the one that failed may leave an image
  // behind.
  EXPECT_TRUE(fs::is_empty(scratch));
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("cannot be duplicated"), std::string::npos) << missing.err;
}

// Every file below a folder, with its bytes.
std::map<std::string, std::string> Snapshot(const std::string& folder) {
  // Ordered by path, so two snapshots compare with == and differ when a file was added, removed or
  // changed. Folders are not entered, so a new empty one would not show.
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) files[entry.path().string()] = ReadFile(entry.path().string());
  }
  return files;
}

TEST_F(VeskctlTest, ADryRunListsWhatABackupWouldTakeAndWritesNothing) {
  WriteFile(tree_ + "/a.txt", "alpha");
  WriteFile(tree_ + "/sub/b.txt", "beta");
  AddHome();
  // A first real run, so that the incremental dry run has something to build on and should find
  // little more than the file added next.
  ASSERT_EQ(Veskctl({"backup", "Home"}).status, 0);
  WriteFileLater(tree_ + "/sub/c.txt", "gamma");
  // The snapshot covers the settings only; the medium lies in a folder of its own and is therefore
  // read separately.
  std::map<std::string, std::string> before = Snapshot(config_);
  std::string medium = ReadFile(temp_ + "/media/disk.tbk");

  Result incremental = Veskctl({"backup", "Home", "--dry-run"});
  EXPECT_EQ(incremental.status, 0) << incremental.err;
  std::vector<std::string> wouldTake = Lines(incremental.out);
  EXPECT_TRUE(Holds(wouldTake, tree_ + "/sub/c.txt"));
  Result full = Veskctl({"backup", "Home", "--dry-run", "--full", "--json"});
  EXPECT_EQ(full.status, 0) << full.err;
  // sorted(d) gives the paths in order, printed as a Python list in single quotes. A full run
  // would take all five: the tree, its folder "sub" and the three files.
  EXPECT_EQ(JsonValue(full.out, "sorted(d)", temp_ + "/json.txt"),
            "['" + tree_ + "', '" + tree_ + "/a.txt', '" + tree_ + "/sub', '" + tree_ +
                "/sub/b.txt', '" + tree_ + "/sub/c.txt']");
  EXPECT_EQ(Snapshot(config_), before);
  EXPECT_EQ(ReadFile(temp_ + "/media/disk.tbk"), medium);
  // Still the one event of the first run: neither dry run recorded one.
  EXPECT_EQ(Lines(Veskctl({"events", "Home"}).out).size(), 1u);

  // The run itself then takes exactly what the dry run listed.
  ASSERT_EQ(Veskctl({"backup", "Home"}).status, 0);
  // "latest" stands in place of an event's name and picks the run just made.
  std::vector<std::string> taken = Lines(Veskctl({"files", "Home", "latest"}).out);
  // Both lists are sorted first, as only their contents have to agree and not the order in which
  // the two commands print them.
  std::sort(taken.begin(), taken.end());
  std::sort(wouldTake.begin(), wouldTake.end());
  EXPECT_EQ(taken, wouldTake);
}

}  // namespace
