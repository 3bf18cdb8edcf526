/*
 * Checks how the two roots follow the environment and which disks get_removable_disks picks out of
 * a made-up sysfs tree. The fixture points TANDRO_SYSFS_ROOT at a temporary directory for as long
 * as it lives, so the machine's own disks play no part. The environment belongs to the whole
 * process, so nested ScopedEnvironment objects have to end in the reverse order of their making,
 * as scopes and members do.
 */
#include "platform/DeviceRoot.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/Errors.h"
#include "platform/TestDirectory_testutil.h"

namespace {

// Sets an environment variable for one test and puts the old value back.
class ScopedEnvironment {
 public:
  ScopedEnvironment(const char* name, const char* value) : name_(name) {
    // The old value is copied into a string, because the pointer from getenv may no longer hold
    // after the next setenv or unsetenv.
    const char* old = getenv(name);
    hadOld_ = old != nullptr;
    if (hadOld_) old_ = old;
    Set(value);
  }
  // A variable that was unset before is unset again, not left as an empty string.
  ~ScopedEnvironment() { Set(hadOld_ ? old_.c_str() : nullptr); }
  void Set(const char* value) {
    if (value == nullptr) {
      unsetenv(name_.c_str());
    } else {
      setenv(name_.c_str(), value, 1);
    }
  }

 private:
  std::string name_;
  std::string old_;
  bool hadOld_ = false;
};

TEST(DeviceRootTest, EnvironmentChoosesTheRootWhenAbsolute) {
  struct Case {
    const char* value;
    const char* devRoot;
    const char* sysRoot;
  };
  const Case cases[] = {
      {nullptr, "/dev", "/sys"},
      {"", "/dev", "/sys"},
      {"relative/dev", "/dev", "/sys"},
      {"/tmp/fake", "/tmp/fake", "/tmp/fake"},
      {"/tmp/fake//", "/tmp/fake", "/tmp/fake"},
      {"/", "/", "/"},
  };
  ScopedEnvironment dev("TANDRO_DEV_ROOT", nullptr);
  ScopedEnvironment sys("TANDRO_SYSFS_ROOT", nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value == nullptr ? "(unset)" : c.value);
    // Set changes the variable but not the value saved by the constructor, so the loop can run
    // through the cases and still end with the old state.
    dev.Set(c.value);
    sys.Set(c.value);
    EXPECT_EQ(device_root(), c.devRoot);
    EXPECT_EQ(sysfs_root(), c.sysRoot);
  }
}

class RemovableDisksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(sysfs_.Path().empty());
    ASSERT_EQ(mkdir(sysfs_.Child("block").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(sysfs_.Child("devices").c_str(), 0755), 0);
  }

  // A disk folder below block/ holding a "removable" file (none when
  // removable is null); linked from block/ like real sysfs when linked.
  void AddDisk(const std::string& name, const char* removable, bool linked = false) {
    std::string folder = linked ? "devices/" + name : "block/" + name;
    ASSERT_EQ(mkdir(sysfs_.Child(folder).c_str(), 0755), 0);
    if (removable != nullptr) {
      ASSERT_FALSE(sysfs_.MakeFile(folder + "/removable", removable).empty());
    }
    if (linked) {
      ASSERT_EQ(symlink(("../devices/" + name).c_str(), sysfs_.Child("block/" + name).c_str()), 0);
    }
  }

  TestDirectory sysfs_;
  // Must stay below sysfs_: members are built in the order they are declared, and this one reads
  // the path of the directory.
  ScopedEnvironment environment_{"TANDRO_SYSFS_ROOT", sysfs_.Path().c_str()};
};

// The value has to be 1 as a whole: "1" without a newline counts, "10" does not, and a missing
// file means not removable. "evil!..!sda" would turn into "evil/../sda" and is dropped.
TEST_F(RemovableDisksTest, ListsOnlyDisksMarkedRemovable) {
  AddDisk("sda", "0\n");
  AddDisk("sdb", "1\n");
  AddDisk("sdc", "1\n", true);
  AddDisk("sr0", "1");
  AddDisk("mmcblk0", nullptr);
  AddDisk("loop0", "10\n");
  AddDisk("cciss!c0d0", "1\n");
  AddDisk("evil!..!sda", "1\n");

  std::vector<std::string> names;
  ASSERT_EQ(get_removable_disks(&names), B_OK);
  // A folder gives its names in no fixed order, so they are sorted before the comparison.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"cciss/c0d0", "sdb", "sdc", "sr0"}));
}

TEST_F(RemovableDisksTest, MissingBlockFolderGivesAnEmptyListAndAStatus) {
  ScopedEnvironment elsewhere("TANDRO_SYSFS_ROOT", sysfs_.Child("nothing").c_str());
  // The old content shows that the list is emptied on failure too, not just left alone.
  std::vector<std::string> names = {"stale"};
  EXPECT_EQ(get_removable_disks(&names), B_ENTRY_NOT_FOUND);
  EXPECT_TRUE(names.empty());
  EXPECT_EQ(get_removable_disks(nullptr), B_BAD_VALUE);
}

}  // namespace
