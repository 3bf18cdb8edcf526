/*
 * Tests the copying of nodes between volumes, first the path mapping alone, then real copies
 * between two loop-mounted images. A fixture test builds nodes on the source, copies them through
 * one backer, then looks at the destination both directly and through VerifyFile. That backer
 * lives for a whole test, so what it keeps between copies (names of hard-linked files, directories
 * due their times again) carries over and the order of copies matters. Where an image cannot be
 * mounted, the fixture's tests are skipped.
 */
#include "media/DuplicateBacker.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>

#include "media/MediaTest_testutil.h"
#include "platform/Entry.h"
#include "platform/MountedImage_testutil.h"
#include "platform/Node.h"
#include "platform/Path.h"
#include "platform/TypeConstants.h"
#include "platform/Volume.h"

namespace {

// Uses lstat, so a link is seen as itself and not as its target. If the path is missing the struct
// stays all zeros, and kind checks such as S_ISREG come out false.
struct stat StatOf(const std::string& path) {
  struct stat st {};
  lstat(path.c_str(), &st);
  return st;
}

// Two loop-mounted ext4 volumes ("src" and "dst") and a copier onto dst.
class DuplicateBackerTest : public ::testing::Test {
 protected:
  // Each skip returns from SetUp at once with backer_ still null; gtest then leaves out the test
  // body, so Copy and Verify do not meet the null pointer.
  void SetUp() override {
    source_ =
        std::make_unique<MountedImage>(scratch_.Child("src.img"), scratch_.Child("src"), 80, 4096);
    if (!source_->Mounted()) GTEST_SKIP() << source_->Reason();
    destination_ =
        std::make_unique<MountedImage>(scratch_.Child("dst.img"), scratch_.Child("dst"), 80, 4096);
    if (!destination_->Mounted()) GTEST_SKIP() << destination_->Reason();
    volume_.SetTo(destination_->Device());
    // The unprivileged parts of the tests reach both volumes.
    chmod(scratch_.Path().c_str(), 0755);
    backer_ = std::make_unique<DuplicateBacker>(&volume_, false);
  }

  std::string Src(const std::string& relative = "") const {
    return source_->MountPoint() + (relative.empty() ? "" : "/" + relative);
  }
  std::string Dst(const std::string& relative = "") const {
    return destination_->MountPoint() + (relative.empty() ? "" : "/" + relative);
  }
  // Works on the absolute path below the source mount; the backer derives the destination from it.
  status_t Copy(const std::string& relative) {
    BEntry entry(Src(relative).c_str());
    return backer_->BackupFile(&entry);
  }
  status_t Verify(const std::string& relative) {
    BPath path(Src(relative).c_str());
    return backer_->VerifyFile(&path);
  }

  // Members are destroyed in reverse order: the backer goes before the volume it points to, and
  // the images go before the scratch folder that holds their files and mount points.
  ScratchDir scratch_;
  std::unique_ptr<MountedImage> source_;
  std::unique_ptr<MountedImage> destination_;
  BVolume volume_;
  std::unique_ptr<DuplicateBacker> backer_;
};

// DestinationPath is static, so this table needs no mounted volume. Its mount points vary in their
// slashes: neither "/src/" nor a root mount may double or lose a separator, so "/src/a" moved to
// "/" gives "/a".
TEST(DuplicateBackerPaths, DestinationReplacesTheSourceMountPoint) {
  struct Case {
    const char* path;
    const char* sourceMount;
    const char* destinationMount;
    status_t status;
    const char* destination;
  } cases[] = {
      {"/src/a/b/file", "/src", "/dst", B_OK, "/dst/a/b/file"},
      {"/src/a", "/src/", "/media/dst", B_OK, "/media/dst/a"},
      {"/home/a", "/", "/dst", B_OK, "/dst/home/a"},
      {"/src/a", "/src", "/", B_OK, "/a"},
      {"/src", "/src", "/dst", B_ERROR, ""},     // the volume's root has no destination
      {"/srcx/a", "/src", "/dst", B_ERROR, ""},  // not on the source volume
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::string destination;
    EXPECT_EQ(
        DuplicateBacker::DestinationPath(c.path, c.sourceMount, c.destinationMount, &destination),
        c.status);
    // The output is compared only on success; the empty strings in the failing rows are not
    // expectations.
    if (c.status == B_OK) {
      EXPECT_EQ(destination, c.destination);
    }
  }
}

// Only the file is handed to Copy, so BackupFile has to make a and a/b itself.
TEST_F(DuplicateBackerTest, CopiesAFileWithItsParentsMadeFirst) {
  MakeDirectory(Src("a"), 0751);
  MakeDirectory(Src("a/b"), 0700);
  WriteBytes(Src("a/b/file"), "contents", 0640);
  ASSERT_EQ(Copy("a/b/file"), B_OK);
  EXPECT_EQ(ReadBytes(Dst("a/b/file")), "contents");
  EXPECT_TRUE(S_ISDIR(StatOf(Dst("a")).st_mode));
  EXPECT_TRUE(S_ISDIR(StatOf(Dst("a/b")).st_mode));
  // The mask drops the file type bits: 0100640 & 07777 is 0640.
  EXPECT_EQ(StatOf(Dst("a/b/file")).st_mode & 07777, 0640u);
  EXPECT_EQ(Verify("a/b/file"), B_OK);
}

TEST_F(DuplicateBackerTest, LinkTextsAreRewrittenIntoTheDestination) {
  MakeDirectory(Src("docs"));
  WriteBytes(Src("docs/y"), "y");
  MakeDirectory(scratch_.Child("other"));
  WriteBytes(scratch_.Child("other/y"), "elsewhere");
  std::string longText(4000, 'a');
  // Turns the text into "a/a/a/...", so no single name comes near the 255-byte limit. With the
  // "./" put in front the copy's text is 4002 bytes, still under the 4096 of PATH_MAX.
  for (size_t i = 1; i < longText.size(); i += 2) longText[i] = '/';
  struct Case {
    const char* leaf;
    std::string text;
    std::string copied;
  } cases[] = {
      {"absolute", Src("docs/y"), Dst("docs/y")},
      {"other-volume", scratch_.Child("other/y"), scratch_.Child("other/y")},
      {"dangling", Src("docs/gone"), Dst("docs/gone")},
      {"relative", "y", "./y"},
      {"dotted", "./y", "./y"},
      {"up", "../y", "../y"},
      {"volume-root", Src(), Dst()},
      {"long", longText, "./" + longText},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.leaf);
    std::string relative = std::string("docs/") + c.leaf;
    ASSERT_EQ(symlink(c.text.c_str(), Src(relative).c_str()), 0);
    ASSERT_EQ(Copy(relative), B_OK);
    EXPECT_EQ(ViewNode(Dst(relative)).linkText, c.copied);
    // A rewritten link and its source hold different texts, so a match here needs a comparison of
    // targets relative to each volume, not of the raw texts.
    EXPECT_EQ(Verify(relative), B_OK);
  }
}

TEST_F(DuplicateBackerTest, ExistingDestinationsAreReplacedWithoutFollowingLinks) {
  MakeDirectory(scratch_.Child("outside"));
  WriteBytes(scratch_.Child("outside/target"), "not to be touched");
  WriteBytes(Src("plain"), "new data");
  // The old content is longer than the new, so a copy that did not cut the file would leave a tail
  // behind "new data".
  WriteBytes(Dst("plain"), "old data that is longer");
  WriteBytes(Src("over-link"), "new data");
  symlink(scratch_.Child("outside/target").c_str(), Dst("over-link").c_str());
  MakeDirectory(Src("folder"));
  WriteBytes(Src("folder/file"), "new data");
  // Here the link stands in a parent's place: following it would put folder/file into the outside
  // folder.
  symlink(scratch_.Child("outside").c_str(), Dst("folder").c_str());

  EXPECT_EQ(Copy("plain"), B_OK);
  EXPECT_EQ(ReadBytes(Dst("plain")), "new data");
  EXPECT_EQ(Copy("over-link"), B_OK);
  EXPECT_TRUE(S_ISREG(StatOf(Dst("over-link")).st_mode));
  EXPECT_EQ(ReadBytes(Dst("over-link")), "new data");
  // A link planted where a folder goes is never gone through.
  EXPECT_NE(Copy("folder"), B_OK);
  // The parent is met again as part of a path, so refusing the folder itself is not enough.
  EXPECT_NE(Copy("folder/file"), B_OK);
  EXPECT_FALSE(ViewNode(scratch_.Child("outside/file")).exists);
  EXPECT_EQ(ReadBytes(scratch_.Child("outside/target")), "not to be touched");
}

TEST_F(DuplicateBackerTest, AnUnreadableSourceLeavesNothingBehind) {
  WriteBytes(Src("secret"), "private", 0600);
  // Gives nobody the destination's root folder, so creating a file there would be permitted and
  // the refusal can come only from the source's 0600 mode.
  chown(Dst().c_str(), kNobody, kNobody);
  int result = RunAsNobody([&]() {
    BEntry entry(Src("secret").c_str());
    status_t status = backer_->BackupFile(&entry);
    // Distinct return values tell which check failed, since the outcome comes back as one integer.
    if (status != B_PERMISSION_DENIED) return 1;
    if (!backer_->sourceFailed) return 2;
    return 0;
  });
  EXPECT_EQ(result, 0);
  EXPECT_FALSE(ViewNode(Dst("secret")).exists);
}

TEST_F(DuplicateBackerTest, HardLinksStayHardLinks) {
  MakeDirectory(Src("sub"));
  WriteBytes(Src("first"), PatternBytes(100000, false));
  ASSERT_EQ(link(Src("first").c_str(), Src("sub/second").c_str()), 0);
  ASSERT_EQ(link(Src("first").c_str(), Src("third").c_str()), 0);
  // A separate file already holds the third name; it has to give way to the link.
  WriteBytes(Dst("third"), "something else was here");
  // The first name copied carries the data, and the later ones are linked to it through the
  // backer's memory of earlier copies.
  for (const char* relative : {"first", "sub", "sub/second", "third"}) {
    SCOPED_TRACE(relative);
    ASSERT_EQ(Copy(relative), B_OK);
  }
  struct stat first = StatOf(Dst("first"));
  // Exactly the three names: a copy with its own data would have its own inode and lower this
  // count.
  EXPECT_EQ(first.st_nlink, 3u);
  EXPECT_EQ(StatOf(Dst("sub/second")).st_ino, first.st_ino);
  EXPECT_EQ(StatOf(Dst("third")).st_ino, first.st_ino);
  EXPECT_EQ(ReadBytes(Dst("third")), ReadBytes(Src("first")));
  EXPECT_EQ(Verify("third"), B_OK);
}

TEST_F(DuplicateBackerTest, HolesOfASparseFileStayHoles) {
  const off_t size = 64 << 20;  // larger than either volume
  std::string path = Src("disk.img");
  int fd = open(path.c_str(), O_CREAT | O_WRONLY, 0644);
  ASSERT_GE(fd, 0);
  std::string head = PatternBytes(8192, false, 3);
  std::string middle = PatternBytes(4096, false, 5);
  ASSERT_EQ(pwrite(fd, head.data(), head.size(), 0), (ssize_t)head.size());
  ASSERT_EQ(pwrite(fd, middle.data(), middle.size(), 40 << 20), (ssize_t)middle.size());
  // Extends the file past its last data, so it has one hole between the two written pieces and
  // another at its end.
  ASSERT_EQ(ftruncate(fd, size), 0);
  close(fd);

  ASSERT_EQ(Copy("disk.img"), B_OK);
  struct stat copy = StatOf(Dst("disk.img"));
  EXPECT_EQ(copy.st_size, size);
  // st_blocks counts units of 512 bytes. The file holds 12 KiB of data in 64 MiB, so the 64 KiB of
  // slack allows for a different block layout but not for filled holes.
  EXPECT_LE(copy.st_blocks * 512, StatOf(path).st_blocks * 512 + 65536);
  EXPECT_EQ(Verify("disk.img"), B_OK);
}

TEST_F(DuplicateBackerTest, DirectoriesGetTheirTimesBackAfterTheirContents) {
  MakeDirectory(Src("folder"), 0555);
  WriteBytes(Src("folder/file"), "x");
  struct timespec times[2] = {{1000, 123456789}, {2000, 987654321}};
  // Set after the file is written, because adding an entry changes the folder's modification time.
  // The array holds the access time first, then the modification time.
  utimensat(AT_FDCWD, Src("folder").c_str(), times, AT_SYMLINK_NOFOLLOW);
  ASSERT_EQ(Copy("folder"), B_OK);
  ASSERT_EQ(Copy("folder/file"), B_OK);
  // Copying folder/file has just changed the copied folder's modification time; this call puts the
  // source's times back.
  ASSERT_EQ(backer_->FinishDirectories(), B_OK);
  struct stat copy = StatOf(Dst("folder"));
  EXPECT_EQ(copy.st_mode & 07777, 0555u);
  EXPECT_EQ(copy.st_mtim.tv_sec, 2000);
  EXPECT_EQ(copy.st_mtim.tv_nsec, 987654321);
  EXPECT_EQ(copy.st_atim.tv_nsec, 123456789);
}

TEST_F(DuplicateBackerTest, VerifyFindsWhatDiffers) {
  struct Case {
    const char* name;
    std::function<void(const std::string& copy)> change;
    status_t expected;
  } cases[] = {
      {"unchanged", [](const std::string&) {}, B_OK},
      {"other attribute data",
       [](const std::string& copy) { SetRawXattr(copy, "user.note", "changed"); }, B_ERROR},
      {"an extra attribute",
       [](const std::string& copy) { SetRawXattr(copy, "user.extra", "more"); }, B_OK},
      {"other attribute type",
       [](const std::string& copy) {
         BNode node(copy.c_str());
         // On a little-endian machine these four bytes equal the int32 1 written to the source, so
         // only the type differs.
         node.WriteAttr("count", B_INT64_TYPE, 0, "\1\0\0\0", 4);
       },
       B_ERROR},
      {"a missing attribute",
       [](const std::string& copy) { BNode(copy.c_str()).RemoveAttr("count"); }, B_ERROR},
      {"other data", [](const std::string& copy) { WriteBytes(copy, "DATA", 0640); }, B_ERROR},
      {"other permissions", [](const std::string& copy) { chmod(copy.c_str(), 0600); }, B_ERROR},
      {"other owner", [](const std::string& copy) { chown(copy.c_str(), 77, -1); }, B_ERROR},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own file, so one change cannot affect the next case.
    std::string relative = "file" + std::to_string(index++);
    WriteBytes(Src(relative), "data", 0640);
    SetRawXattr(Src(relative), "user.note", "original");
    BNode source(Src(relative).c_str());
    int32 count = 1;
    source.WriteAttr("count", B_INT32_TYPE, 0, &count, sizeof(count));
    ASSERT_EQ(Copy(relative), B_OK);
    // Taken before the change, so that the original times can be put back.
    struct stat before = StatOf(Dst(relative));
    c.change(Dst(relative));
    // The data change keeps the copy's time, so only the data differs.
    struct timespec times[2] = {before.st_atim, before.st_mtim};
    utimensat(AT_FDCWD, Dst(relative).c_str(), times, AT_SYMLINK_NOFOLLOW);
    EXPECT_EQ(Verify(relative), c.expected);
  }
}

TEST_F(DuplicateBackerTest, VerifyComparesSizesBeforeReadingData) {
  // Neither file can be read by the verifier: only a size compared before
  // opening them tells the copies apart without an error.
  WriteBytes(Src("short"), "1234", 0);
  // The control: with equal sizes the verifier must go on to open the files, and that is what
  // fails.
  WriteBytes(Src("same"), "1234", 0);
  ASSERT_EQ(Copy("short"), B_OK);
  ASSERT_EQ(Copy("same"), B_OK);
  struct stat before = StatOf(Dst("short"));
  truncate(Dst("short").c_str(), 2);
  struct timespec times[2] = {before.st_atim, before.st_mtim};
  // Truncating moved the modification time, which would give B_ERROR by itself and hide whether
  // sizes were compared.
  utimensat(AT_FDCWD, Dst("short").c_str(), times, AT_SYMLINK_NOFOLLOW);
  int result = RunAsNobody([&]() {
    BPath shorter(Src("short").c_str());
    BPath same(Src("same").c_str());
    if (backer_->VerifyFile(&shorter) != B_ERROR) return 1;
    if (backer_->VerifyFile(&same) != B_PERMISSION_DENIED) return 2;
    return 0;
  });
  EXPECT_EQ(result, 0);
}

TEST_F(DuplicateBackerTest, VerifyComparesLinkTargetsWithinTheirVolumes) {
  // The target y is never made: a dangling link is copied and verified like any other.
  symlink((Src("y")).c_str(), Src("link").c_str());
  ASSERT_EQ(Copy("link"), B_OK);
  EXPECT_EQ(Verify("link"), B_OK);
  unlink(Dst("link").c_str());
  symlink((Dst("z")).c_str(), Dst("link").c_str());
  struct stat source = StatOf(Src("link"));
  struct timespec times[2] = {source.st_atim, source.st_mtim};
  // The new link gets the source's times, leaving the target, z instead of y, as the difference to
  // find.
  utimensat(AT_FDCWD, Dst("link").c_str(), times, AT_SYMLINK_NOFOLLOW);
  EXPECT_EQ(Verify("link"), B_ERROR);
}

}  // namespace
