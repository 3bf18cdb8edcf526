/*
 * Checks the stored form of media items from two sides: which fields an archive holds, and what an
 * item rebuilt from it looks like. Some tests start from a live item and archive it, others fill
 * an archive by hand. Both kinds go through Rebuild, which uses the same lookup by class name as
 * loading a record does.
 */
#include "store/GMedia.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "platform/Message.h"
#include "platform/TypeConstants.h"
#include "store/RecordTestSupport_testutil.h"

namespace {

// Works on a copy because instantiate_object takes a non-const message. An object of another class
// is deleted here and gives null; otherwise the returned pointer owns the item.
std::unique_ptr<GMedia> Rebuild(const BMessage& archive) {
  BMessage copy(archive);
  BArchivable* object = instantiate_object(&copy);
  auto* media = dynamic_cast<GMedia*>(object);
  if (media == nullptr) delete object;
  return std::unique_ptr<GMedia>(media);
}

TEST(GMediaTest, FileMediaArchive) {
  BPath location("/tmp/backup file");
  // The name has to come from strdup, since the item frees it.
  GMedia media(strdup("Backup file"), location, GMedia::kFileMedia);
  EXPECT_EQ(media.mediaNumber, 0u);
  EXPECT_TRUE(media.startFresh);
  EXPECT_EQ(media.lastBlock, 0u);
  BMessage archive;
  ASSERT_EQ(media.Archive(&archive, true), B_OK);
  // The vectors are compared in order, so this also pins the order of the Add calls in Archive.
  // The class field leads because the base class archives first.
  std::vector<FieldInfo> expected = {
      {"class", B_STRING_TYPE, 1},       {"name", B_STRING_TYPE, 1},
      {"location", B_STRING_TYPE, 1},    {"type", B_INT32_TYPE, 1},
      {"media number", B_INT32_TYPE, 1}, {"start fresh", B_BOOL_TYPE, 1},
      {"last block", B_INT32_TYPE, 1},
  };
  EXPECT_EQ(FieldsOf(archive), expected);
  const char* text = nullptr;
  archive.FindString("location", &text);
  EXPECT_STREQ(text, "/tmp/backup file");
  auto rebuilt = Rebuild(archive);
  ASSERT_NE(rebuilt, nullptr);
  EXPECT_STREQ(rebuilt->location.Path(), "/tmp/backup file");
  EXPECT_EQ(rebuilt->type, GMedia::kFileMedia);
}

TEST(GMediaTest, NetworkMediaArchive) {
  BPath none;
  GMedia bare(strdup("Server"), none, GMedia::kNetworkMedia);
  BMessage archive;
  ASSERT_EQ(bare.Archive(&archive, true), B_OK);
  // With both strings null their fields are left out, and a network item has no location field,
  // which leaves six.
  std::vector<FieldInfo> expected = {
      {"class", B_STRING_TYPE, 1},     {"name", B_STRING_TYPE, 1},
      {"type", B_INT32_TYPE, 1},       {"media number", B_INT32_TYPE, 1},
      {"start fresh", B_BOOL_TYPE, 1}, {"last block", B_INT32_TYPE, 1},
  };
  EXPECT_EQ(FieldsOf(archive), expected);

  GMedia named(strdup("Server"), none, GMedia::kNetworkMedia);
  named.serverName = strdup("files.example");
  named.userName = strdup("alice");
  BMessage full;
  ASSERT_EQ(named.Archive(&full, true), B_OK);
  std::vector<FieldInfo> fields = FieldsOf(full);
  // The six fields of the bare item plus server and user. It is an ASSERT because the lines below
  // index into the vector.
  ASSERT_EQ(fields.size(), 8u);
  // Index 2, since the server follows directly after class and name.
  EXPECT_EQ(fields[2].name, "server name");
  EXPECT_EQ(fields[3].name, "username");
  auto rebuilt = Rebuild(full);
  ASSERT_NE(rebuilt, nullptr);
  EXPECT_STREQ(rebuilt->serverName, "files.example");
  EXPECT_STREQ(rebuilt->userName, "alice");
}

// The same stored block, 77, is loaded twice: with the flag set it becomes 0, without it 77
// survives.
TEST(GMediaTest, StartFreshForcesLastBlockZero) {
  struct Case {
    bool startFresh;
    int32 lastBlock;
    uint32 expected;
  } cases[] = {{true, 77, 0}, {false, 77, 77}};
  for (const Case& c : cases) {
    BMessage archive;
    // The archive is filled by hand, so only the reading side is under test; instantiate_object
    // needs this field to find the class.
    archive.AddString("class", "GMedia");
    archive.AddString("name", "Tape");
    archive.AddString("location", "/dev/tape/scsi/0/4/0");
    archive.AddInt32("type", GMedia::kTapeMedia);
    archive.AddInt32("media number", 3);
    archive.AddBool("start fresh", c.startFresh);
    archive.AddInt32("last block", c.lastBlock);
    auto media = Rebuild(archive);
    ASSERT_NE(media, nullptr);
    EXPECT_EQ(media->lastBlock, c.expected);
    EXPECT_EQ(media->mediaNumber, 3u);
    EXPECT_EQ(media->startFresh, c.startFresh);
  }
}

TEST(GMediaTest, NetworkMediaIgnoresALocation) {
  BMessage archive;
  archive.AddString("class", "GMedia");
  archive.AddString("location", "/somewhere");
  archive.AddInt32("type", GMedia::kNetworkMedia);
  auto media = Rebuild(archive);
  ASSERT_NE(media, nullptr);
  // The constructor skips the location for network items, so the path stays unset and InitCheck
  // reports that.
  EXPECT_NE(media->location.InitCheck(), B_OK);
}

}  // namespace
