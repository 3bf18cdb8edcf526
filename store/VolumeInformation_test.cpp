/*
 * Checks the archived fields, the comparison and the search among mounted volumes. Make builds
 * objects from a hand-filled archive, so the first two tests need no real volume; the last one
 * starts from the boot volume that the roster gives.
 */
#include "store/VolumeInformation.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "platform/Message.h"
#include "platform/TypeConstants.h"
#include "platform/Volume.h"
#include "platform/VolumeRoster.h"
#include "store/RecordTestSupport_testutil.h"

namespace {

// Goes through the archive constructor, so three values can be combined freely without a volume
// that has them.
VolumeInformation Make(const char* name, int64 capacity, int32 created) {
  BMessage archive;
  archive.AddString("class", "VolumeInformation");
  archive.AddInt32("creationTime", created);
  archive.AddInt64("capacity", capacity);
  archive.AddString("name", name);
  return VolumeInformation(&archive);
}

TEST(VolumeInformationTest, ArchiveFields) {
  VolumeInformation volume = Make("/home", 1 << 30, 954000000);
  BMessage archive;
  ASSERT_EQ(volume.Archive(&archive, true), B_OK);
  std::vector<FieldInfo> expected = {{"class", B_STRING_TYPE, 1},
                                     {"creationTime", B_INT32_TYPE, 1},
                                     {"capacity", B_INT64_TYPE, 1},
                                     {"name", B_STRING_TYPE, 1}};
  // The whole list is compared, so a field that is added, dropped or retyped fails here even if
  // the round trip below still works.
  EXPECT_EQ(FieldsOf(archive), expected);
  std::unique_ptr<BArchivable> object(instantiate_object(&archive));
  auto* rebuilt = dynamic_cast<VolumeInformation*>(object.get());
  ASSERT_NE(rebuilt, nullptr);
  EXPECT_TRUE(*rebuilt == volume);
}

TEST(VolumeInformationTest, EqualityNeedsAllThree) {
  VolumeInformation base = Make("/home", 100, 5);
  VolumeInformation copy(base);
  EXPECT_NE(copy.name, base.name);  // the copy has its own name
  EXPECT_TRUE(copy == base);
  EXPECT_TRUE(base == base);
  // Each of these three changes one value of base: creation time 6 for 5, capacity 101 for 100,
  // then only the case of one letter in the name.
  EXPECT_FALSE(Make("/home", 100, 6) == base);
  EXPECT_FALSE(Make("/home", 101, 5) == base);
  EXPECT_FALSE(Make("/Home", 100, 5) == base);
  VolumeInformation assigned = Make("/x", 1, 1);
  // The target already owns a name here, so this covers replacing one.
  assigned = base;
  EXPECT_TRUE(assigned == base);
}

TEST(VolumeInformationTest, VolumeFindsTheMountedVolume) {
  BVolumeRoster roster;
  BVolume boot;
  ASSERT_EQ(roster.GetBootVolume(&boot), B_OK);
  VolumeInformation info(&boot);
  ASSERT_NE(info.name, nullptr);
  EXPECT_STREQ(info.name, "/");
  EXPECT_EQ(info.capacity, boot.Capacity());
  std::unique_ptr<BVolume> found(info.Volume());
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->Device(), boot.Device());

  // The same name and capacity with another root creation time is another volume.
  VolumeInformation other = Make(info.name, info.capacity, info.creationTime + 1);
  std::unique_ptr<BVolume> none(other.Volume());
  // Some other mounted volume might happen to match the changed values, so only the boot volume is
  // ruled out.
  EXPECT_TRUE(none == nullptr || none->Device() != boot.Device());
  EXPECT_EQ(Make("/no/such/mount", 1, 1).Volume(), nullptr);
}

}  // namespace
