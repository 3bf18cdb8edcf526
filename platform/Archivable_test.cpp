/*
 * Checks archiving and the class registry with one small class, Tally, which is registered the way
 * real classes are. The tests cover the full path from object to bytes and back, the single
 * "class" value, the refusal of archives that name no usable class, and the rule of one function
 * per name. They share the process-wide registry, so a name added by a test has to be removed
 * again.
 */
#include "platform/Archivable.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/Message.h"

namespace {

// A small archivable record: a name and a count.
class Tally : public BArchivable {
 public:
  Tally(const char* name, int32 count) : name_(name), count_(count) {}
  explicit Tally(BMessage* archive) : BArchivable(archive) {
    archive->FindString("name", &name_);
    archive->FindInt32("count", &count_);
  }

  // The base class writes first, which puts "class" ahead of the other fields; each later step
  // runs only if the one before succeeded.
  status_t Archive(BMessage* into, bool deep = true) const override {
    status_t status = BArchivable::Archive(into, deep);
    if (status == B_OK) status = into->AddString("name", name_);
    if (status == B_OK) status = into->AddInt32("count", count_);
    return status;
  }

  // The check comes before construction because the archive constructor ignores failed lookups and
  // would build a Tally from any message.
  static BArchivable* Instantiate(BMessage* archive) {
    if (!validate_instantiation(archive, "Tally")) return nullptr;
    return new Tally(archive);
  }

  std::string name_;
  int32 count_ = 0;
};

BArchivableRegistrar sTallyRegistrar("Tally", Tally::Instantiate);

TEST(ArchivableTest, RegisteredClassRoundTripsThroughBytes) {
  BMessage archive;
  ASSERT_EQ(Tally("apples", 12).Archive(&archive), B_OK);
  const char* className;
  ASSERT_EQ(archive.FindString("class", &className), B_OK);
  EXPECT_STREQ(className, "Tally");
  // "class" comes first.
  const char* firstName;
  type_code type;
  ASSERT_EQ(archive.GetInfo(B_ANY_TYPE, 0, &firstName, &type), B_OK);
  EXPECT_STREQ(firstName, "class");

  std::string bytes;
  ASSERT_EQ(archive.Flatten(&bytes), B_OK);
  // Loading into a second message makes the flattened bytes the only source of the rebuilt object.
  BMessage loaded;
  ASSERT_EQ(loaded.Unflatten(bytes.data(), bytes.size()), B_OK);
  std::unique_ptr<BArchivable> object(instantiate_object(&loaded));
  Tally* tally = dynamic_cast<Tally*>(object.get());
  ASSERT_NE(tally, nullptr);
  EXPECT_EQ(tally->name_, "apples");
  EXPECT_EQ(tally->count_, 12);
}

TEST(ArchivableTest, ClassAddedByTheClassItselfIsNotRepeated) {
  BMessage archive;
  // The name is there before Archive() runs, so its scan matches at index 0 and returns B_OK
  // without adding another.
  archive.AddString("class", "Tally");
  ASSERT_EQ(Tally("pears", 1).Archive(&archive), B_OK);
  int32 count = 0;
  type_code type;
  ASSERT_EQ(archive.GetInfo("class", &type, &count), B_OK);
  EXPECT_EQ(count, 1);
}

TEST(ArchivableTest, UnknownOrWrongClassesAreRefused) {
  BMessage noClass;
  noClass.AddString("name", "x");
  BMessage unknown;
  unknown.AddString("class", "NoSuchClass");
  BMessage notAString;
  // The field exists but holds an integer, so the string lookup fails and the archive counts as
  // naming no class.
  notAString.AddInt32("class", 5);
  EXPECT_EQ(instantiate_object(&noClass), nullptr);
  EXPECT_EQ(instantiate_object(&unknown), nullptr);
  EXPECT_EQ(instantiate_object(&notAString), nullptr);
  EXPECT_EQ(instantiate_object(nullptr), nullptr);

  BMessage archive;
  Tally("plums", 3).Archive(&archive);
  EXPECT_TRUE(validate_instantiation(&archive, "Tally"));
  EXPECT_FALSE(validate_instantiation(&archive, "GCatalog"));
  EXPECT_FALSE(validate_instantiation(&unknown, "Tally"));
  // The class's own Instantiate refuses an archive of another class even
  // when called directly.
  EXPECT_EQ(Tally::Instantiate(&unknown), nullptr);
}

TEST(ArchivableTest, RegistryRefusesASecondFunctionForAName) {
  EXPECT_EQ(register_instantiation_func("Tally", Tally::Instantiate), B_OK);
  // A lambda without captures converts to a plain function pointer, here one that differs from
  // Tally's.
  auto other = [](BMessage*) -> BArchivable* { return nullptr; };
  EXPECT_EQ(register_instantiation_func("Tally", other), B_NAME_IN_USE);
  EXPECT_EQ(find_instantiation_func("Tally"), &Tally::Instantiate);
  EXPECT_EQ(register_instantiation_func("Other", other), B_OK);
  EXPECT_EQ(unregister_instantiation_func("Other"), B_OK);
  EXPECT_EQ(find_instantiation_func("Other"), nullptr);
}

}  // namespace
