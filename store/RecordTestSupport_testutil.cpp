/*
 * Turns an archive into a comparable, printable list of fields, and gives record tests a database
 * root that is set before a test and forgotten after it.
 */
#include "store/RecordTestSupport_testutil.h"

#include <ostream>

#include "store/GDatabase.h"

std::ostream& operator<<(std::ostream& out, const FieldInfo& field) {
  // Unpacks the type code from its high byte down: 0x43535452 prints as CSTR.
  char type[5] = {char(field.type >> 24), char(field.type >> 16), char(field.type >> 8),
                  char(field.type), 0};
  return out << "{" << field.name << ", " << type << ", " << field.count << "}";
}

std::vector<FieldInfo> FieldsOf(const BMessage& message) {
  std::vector<FieldInfo> fields;
  const char* name = nullptr;
  type_code type = 0;
  int32 count = 0;
  for (int32 i = 0; message.GetInfo(B_ANY_TYPE, i, &name, &type, &count) == B_OK; i++)
    fields.push_back({name, type, count});
  return fields;
}

void RecordTest::SetUp() {
  ASSERT_FALSE(dir_.Path().empty());
  // Drops a root left from earlier before Initialize sets the new one.
  GDatabase::ForgetRoot();
  ASSERT_EQ(GDatabase::Initialize(dir_.Path().c_str()), B_OK);
}

void RecordTest::TearDown() { GDatabase::ForgetRoot(); }
