// Helpers for the record tests: the fields of an archive in order, and a
// database root in a temporary folder for the duration of a test.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Message.h"
#include "store/StoreTestSupport_testutil.h"

struct FieldInfo {
  std::string name;
  type_code type;
  int32 count;
  bool operator==(const FieldInfo& other) const {
    return name == other.name && type == other.type && count == other.count;
  }
};
std::ostream& operator<<(std::ostream& out, const FieldInfo& field);

// The archive's fields in the order they were added.
std::vector<FieldInfo> FieldsOf(const BMessage& message);

// A fixture whose database root is a fresh temporary folder.
class RecordTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  std::string PathOf(const std::string& name) const { return dir_.File(name); }
  TempDir dir_;
};
