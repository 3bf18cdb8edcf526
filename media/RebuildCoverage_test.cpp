// What the rebuild gives the catalogs it recreates: the volumes that hold
// their recorded paths and the filter directories that cover them, through
// the real recorder, real databases and the volumes mounted on this machine.
#include "media/RebuildCoverage.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "media/MediaTest_testutil.h"
#include "media/RebuildListener.h"
#include "media/RebuildRecorder.h"
#include "platform/Entry.h"
#include "platform/TmpfsMount_testutil.h"
#include "platform/Volume.h"
#include "store/GCatalog.h"
#include "store/GDatabase.h"
#include "store/RecordStore.h"
#include "store/SelectorListItem.h"
#include "store/VolumeInformation.h"

namespace {

const int32 kFullTime = 1000000000;

class CoverageListener : public RebuildListener {
 public:
  void SetFound(const char*) override {}
  void ShowEventsWriteError() override {}
  void ShowCoverage(const char* catalog, const char* text) override {
    lines.push_back(std::string(catalog) + ": " + text);
  }
  std::vector<std::string> lines;
};

// One backup set as the scan would find it: its catalog, its selector and
// the paths of its records (below the scratch folder unless absolute).
struct SetSeen {
  const char* catalog;
  const char* selector;
  std::vector<std::string> paths;
};

struct CoverageCase {
  const char* what;
  std::vector<SetSeen> sets;
  // For the catalog "Home": its volumes ("{V}" is the volume that holds the
  // scratch folder), its selector's filter directories (below the scratch
  // folder) and the line reported ("{S}" the scratch folder, "{V}" as above).
  std::vector<std::string> volumes;
  std::vector<std::string> filterDirectories;
  std::string line;
};

class RebuildCoverageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(scratch_.Path().empty());
    MakeDirectory(scratch_.Child("settings"));
    ASSERT_EQ(B_OK, GDatabase::Initialize(scratch_.Child("settings").c_str()));
    MakeDirectory(scratch_.Child("tree"));
    WriteBytes(scratch_.Child("tree/a.txt"), "alpha");
    MakeDirectory(scratch_.Child("tree/sub"));
    WriteBytes(scratch_.Child("tree/sub/b.txt"), "beta");
    MakeDirectory(scratch_.Child("other"));
    WriteBytes(scratch_.Child("other/c.txt"), "gamma");
    MakeDirectory(scratch_.Child("usb"));  // an empty mount point
    BVolume volume;
    char name[PATH_MAX] = "";
    ASSERT_EQ(B_OK, BEntry(scratch_.Path().c_str()).GetVolume(&volume));
    ASSERT_EQ(B_OK, volume.GetName(name, sizeof(name)));
    volume_ = name;
    device_ = volume.Device();
  }
  void TearDown() override { GDatabase::ForgetRoot(); }

  std::string Absolute(const std::string& path) const {
    return path[0] == '/' ? path : scratch_.Child(path);
  }
  // Puts the scratch folder for "{S}" and its volume for "{V}".
  std::string Expand(const std::string& text) const {
    std::string expanded;
    for (size_t at = 0; at < text.size(); at++) {
      if (text.compare(at, 3, "{S}") == 0 || text.compare(at, 3, "{V}") == 0) {
        expanded += text[at + 1] == 'S' ? scratch_.Path() : volume_;
        at += 2;
      } else {
        expanded += text[at];
      }
    }
    return expanded;
  }

  // Records the sets as the scan does, one second apart, and ends the scan.
  void Rebuild(const std::vector<SetSeen>& sets, CoverageListener* listener) {
    RebuildRecorder recorder(listener, "disk");
    int32 time = kFullTime;
    for (const SetSeen& seen : sets) {
      BackupSetFound set;
      set.catalogName = seen.catalog;
      set.selectorName = seen.selector;
      set.predicate = "name == *";
      set.backupTime = time++;
      ASSERT_EQ(B_OK, recorder.BeginBackupSet(set));
      int64 offset = 0;
      for (const std::string& path : seen.paths)
        recorder.AddFileEntry(Absolute(path).c_str(), GFileEntry{0, offset += 100}, false);
      recorder.EndBackupSet();
    }
    recorder.Finish(nullptr, 0, 0);
    EXPECT_EQ(B_OK, recorder.WriteFailure());
  }

  static std::vector<std::string> VolumeNames(const char* catalogName) {
    std::vector<std::string> names;
    std::unique_ptr<GCatalog> catalog(LoadRecord<GCatalog>(kCatalogsDatabase, catalogName));
    EXPECT_TRUE(catalog) << catalogName;
    if (!catalog) return names;
    for (int32 i = 0; i < catalog->volumes->CountItems(); i++) {
      VolumeInformation* record = catalog->volumes->ItemAt(i);
      std::unique_ptr<BVolume> volume(record->Volume());
      EXPECT_TRUE(volume) << "the record names no mounted volume: " << record->name;
      names.push_back(record->name);
    }
    return names;
  }

  static std::vector<std::string> FilterDirectories(const char* selectorName) {
    std::vector<std::string> directories;
    std::unique_ptr<SelectorListItem> selector(
        LoadRecord<SelectorListItem>(kSelectorsDatabase, selectorName));
    EXPECT_TRUE(selector) << selectorName;
    if (!selector) return directories;
    EXPECT_STREQ(selector->predicate, "name == *");
    for (int32 i = 0; selector->filterDirectories && i < selector->filterDirectories->CountItems();
         i++)
      directories.push_back(selector->filterDirectories->ItemAt(i));
    return directories;
  }

  ScratchDir scratch_;
  std::string volume_;
  dev_t device_ = 0;
};

TEST_F(RebuildCoverageTest, EachCatalogGetsTheVolumesAndFoldersOfItsPaths) {
  const CoverageCase cases[] = {
      {"a full run of the tree",
       {{"Home", "tree", {"tree", "tree/a.txt", "tree/sub", "tree/sub/b.txt"}}},
       {"{V}"},
       {"tree"},
       "Home: volumes {V}; filter directories {S}/tree"},
      {"a full and an incremental run: the union of their paths",
       {{"Home", "tree", {"tree", "tree/a.txt", "tree/sub", "tree/sub/b.txt"}},
        {"Home", "tree", {"tree/sub/b.txt"}}},
       {"{V}"},
       {"tree"},
       "Home: volumes {V}; filter directories {S}/tree"},
      {"an incremental run alone: the folder its one file lies in",
       {{"Home", "tree", {"tree/sub/b.txt"}}},
       {"{V}"},
       {"tree/sub"},
       "Home: volumes {V}; filter directories {S}/tree/sub"},
      {"two folders of one volume: the folder holding both",
       {{"Home", "tree", {"tree/a.txt"}}, {"Home", "tree", {"other/c.txt"}}},
       {"{V}"},
       {""},
       "Home: volumes {V}; filter directories {S}"},
      {"the whole root volume: no filter directory",
       {{"Home", "tree", {"/", "/etc"}}},
       {"/"},
       {},
       "Home: volumes /; no filter directories (whole volumes)"},
      {"a volume not mounted now: its folder is missing",
       {{"Home", "tree", {"gone/photos/1.jpg", "gone/photos/2.jpg"}}},
       {},
       {"gone/photos"},
       "Home: no volumes; filter directories {S}/gone/photos; no mounted volume holds "
       "{S}/gone/photos"},
      {"a volume not mounted now: only its empty mount point is there",
       {{"Home", "tree", {"usb", "usb/a.jpg", "usb/b.jpg"}}},
       {},
       {"usb"},
       "Home: no volumes; filter directories {S}/usb; no mounted volume holds {S}/usb"},
      {"sets without records",
       {{"Home", "tree", {}}},
       {},
       {},
       "Home: no volumes (its backup sets hold no paths); no filter directories "
       "(whole volumes)"},
  };
  for (const CoverageCase& test : cases) {
    SCOPED_TRACE(test.what);
    for (const char* database : {kCatalogsDatabase, kSelectorsDatabase})
      std::remove(scratch_.Child(std::string("settings/") + database).c_str());
    CoverageListener listener;
    Rebuild(test.sets, &listener);
    std::vector<std::string> volumes;
    for (const std::string& volume : test.volumes) volumes.push_back(Expand(volume));
    EXPECT_EQ(VolumeNames("Home"), volumes);
    std::vector<std::string> directories;
    for (const std::string& directory : test.filterDirectories)
      directories.push_back(directory.empty() ? scratch_.Path() : scratch_.Child(directory));
    EXPECT_EQ(FilterDirectories("tree"), directories);
    EXPECT_EQ(listener.lines, std::vector<std::string>{Expand(test.line)});
  }
}

// A selector that several catalogs name covers the paths of all of them; a
// catalog's volumes come from its own paths alone; the report goes in the
// order the catalogs were met.
TEST_F(RebuildCoverageTest, ASharedSelectorCoversThePathsOfEveryCatalogThatNamesIt) {
  CoverageListener listener;
  Rebuild({{"Work", "docs", {"other", "other/c.txt"}},
           {"Home", "docs", {"tree/a.txt", "tree/sub/b.txt"}},
           {"Root", "system", {"/", "/etc"}},
           {"Work", "docs", {"other/c.txt"}}},
          &listener);
  EXPECT_EQ(FilterDirectories("docs"), std::vector<std::string>{scratch_.Path()});
  EXPECT_EQ(FilterDirectories("system"), std::vector<std::string>{});
  EXPECT_EQ(VolumeNames("Work"), std::vector<std::string>{volume_});
  EXPECT_EQ(VolumeNames("Home"), std::vector<std::string>{volume_});
  EXPECT_EQ(VolumeNames("Root"), std::vector<std::string>{"/"});
  std::unique_ptr<GCatalog> work(LoadRecord<GCatalog>(kCatalogsDatabase, "Work"));
  ASSERT_TRUE(work);
  EXPECT_EQ(work->lastBackupTime, kFullTime + 3);  // the rest of the record stays
  EXPECT_STREQ(work->selector, "docs");
  EXPECT_EQ(listener.lines,
            (std::vector<std::string>{Expand("Work: volumes {V}; filter directories {S}"),
                                      Expand("Home: volumes {V}; filter directories {S}"),
                                      "Root: volumes /; no filter directories (whole volumes)"}));
}

// The default selector stays what the system makes it: every file of the
// catalog's volumes, for every catalog that names it.
TEST_F(RebuildCoverageTest, TheDefaultSelectorKeepsSelectingWholeVolumes) {
  CoverageListener listener;
  Rebuild({{"Home", "all files", {"tree/a.txt", "tree/sub/b.txt"}}}, &listener);
  EXPECT_EQ(VolumeNames("Home"), std::vector<std::string>{volume_});
  EXPECT_EQ(FilterDirectories("all files"), std::vector<std::string>{});
  EXPECT_EQ(listener.lines,
            std::vector<std::string>{Expand("Home: volumes {V}; no filter directories "
                                            "(whole volumes)")});
}

// A catalog's volumes keep the order of the mounted volumes, as the catalog
// editor lists them, whatever order its paths came in; so do the filter
// directories.
TEST_F(RebuildCoverageTest, VolumesFollowTheOrderOfTheMountedVolumes) {
  TmpfsMount tmpfs(scratch_.Child("vol"), "4m");
  if (!tmpfs.Mounted()) GTEST_SKIP() << tmpfs.Reason();
  MakeDirectory(scratch_.Child("vol/photos"));
  WriteBytes(scratch_.Child("vol/photos/1.jpg"), "one");
  WriteBytes(scratch_.Child("vol/photos/2.jpg"), "two");
  CoverageListener listener;
  Rebuild({{"Home", "tree", {"vol/photos/1.jpg", "vol/photos/2.jpg"}},
           {"Home", "tree", {"tree/a.txt", "tree/sub/b.txt"}}},
          &listener);
  EXPECT_EQ(VolumeNames("Home"), (std::vector<std::string>{volume_, scratch_.Child("vol")}));
  EXPECT_EQ(FilterDirectories("tree"),
            (std::vector<std::string>{scratch_.Child("tree"), scratch_.Child("vol/photos")}));
  EXPECT_EQ(listener.lines,
            std::vector<std::string>{Expand("Home: volumes {V}, {S}/vol; filter directories "
                                            "{S}/tree, {S}/vol/photos")});
}

}  // namespace
