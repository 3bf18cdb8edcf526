/*
 * Checks the folders and samples that CommonFolders gives for literal paths, with no disk
 * involved. A table drives the folder cases through FoldersOf, which joins each mount point and
 * its folder into one string, so that one comparison covers the volume, the folder and the order.
 * Two further tests read the Folder fields directly, for samples and for paths outside the mount
 * points.
 */
#include "media/CommonFolders.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// "/" also holds what lies under the other two, so the cases depend on the longest mount point
// winning. It also gives each absolute path a volume, which the lookup by index in FoldersOf
// needs: at() throws on kNoVolume.
const std::vector<std::string> kMountPoints = {"/", "/home", "/media/usb"};

struct FolderCase {
  const char* what;
  std::vector<std::string> paths;
  // "mount point=folder" per volume that holds a path, in mount point order.
  std::vector<std::string> folders;
};

std::vector<std::string> FoldersOf(const std::vector<std::string>& paths) {
  CommonFolders common(kMountPoints);
  for (const std::string& path : paths) common.Add(path);
  std::vector<std::string> folders;
  for (const CommonFolders::Folder& folder : common.Folders())
    folders.push_back(kMountPoints.at(folder.volume) + "=" + folder.path);
  return folders;
}

TEST(CommonFolders, TheDeepestFolderPerVolumeHoldsAllOfItsPaths) {
  const FolderCase cases[] = {
      {"one file: the folder it lies in", {"/home/ann/notes.txt"}, {"/home=/home/ann"}},
      {"the same path twice is one path", {"/home/ann/a", "/home/ann/a"}, {"/home=/home/ann"}},
      {"siblings", {"/home/ann/a.txt", "/home/ann/b.txt"}, {"/home=/home/ann"}},
      {"a folder and what it holds",
       {"/home/ann/src", "/home/ann/src/x/y.c"},
       {"/home=/home/ann/src"}},
      {"nested the other way round",
       {"/home/ann/src/x/y.c", "/home/ann/src"},
       {"/home=/home/ann/src"}},
      {"names that share letters, not folders",
       {"/home/ann/abc", "/home/ann/abd"},
       {"/home=/home/ann"}},
      {"a name that begins like its sibling folder",
       {"/home/ann/src/a", "/home/ann/src2/b"},
       {"/home=/home/ann"}},
      {"paths on two volumes",
       {"/home/ann/a", "/media/usb/photos/1.jpg", "/home/ann/b"},
       {"/home=/home/ann", "/media/usb=/media/usb/photos"}},
      {"the root volume's own folders", {"/etc/fstab", "/usr/bin/ls"}, {"/=/"}},
      {"the root alone", {"/"}, {"/=/"}},
      {"a volume's root alone stays on that volume", {"/media/usb"}, {"/media/usb=/media/usb"}},
      {"a volume's root and its files",
       {"/media/usb", "/media/usb/a", "/media/usb/b/c"},
       {"/media/usb=/media/usb"}},
      {"a folder beside a mount point is not on it",
       {"/homework/a", "/homework/b"},
       {"/=/homework"}},
      {"no paths", {}, {}},
  };
  for (const FolderCase& test : cases) EXPECT_EQ(FoldersOf(test.paths), test.folders) << test.what;
}

// The folder itself is added first, so its sample has to come from the second path. The mount
// point alone leaves nothing to name, hence the empty sample.
TEST(CommonFolders, TheSampleIsAPathOtherThanTheFolder) {
  CommonFolders common(kMountPoints);
  common.Add("/home/ann");
  common.Add("/home/ann/a.txt");
  common.Add("/media/usb");
  std::vector<CommonFolders::Folder> folders = common.Folders();
  ASSERT_EQ(folders.size(), 2u);
  EXPECT_EQ(folders[0].path, "/home/ann");
  EXPECT_EQ(folders[0].sample, "/home/ann/a.txt");
  EXPECT_EQ(folders[1].path, "/media/usb");
  EXPECT_EQ(folders[1].sample, "");
}

// Without "/" among the mount points, "/srv/a/b" belongs to no volume. It is added first and still
// expected last, since the order follows the volume index.
TEST(CommonFolders, PathsThatNoMountPointHoldsComeLast) {
  CommonFolders common({"/home"});
  common.Add("/srv/a/b");
  common.Add("/home/ann/c");
  std::vector<CommonFolders::Folder> folders = common.Folders();
  ASSERT_EQ(folders.size(), 2u);
  EXPECT_EQ(folders[0].volume, 0u);
  EXPECT_EQ(folders[1].volume, CommonFolders::kNoVolume);
  EXPECT_EQ(folders[1].path, "/srv/a");
}

}  // namespace
