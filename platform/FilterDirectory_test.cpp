#include "platform/FilterDirectory.h"

#include <gtest/gtest.h>

namespace {

struct FilterCase {
  const char* directory;
  const char* path;
  bool accepted;
};

const FilterCase kFilterCases[] = {
    {"/boot/home", "/boot/home", true},
    {"/boot/home", "/boot/home/x", true},
    {"/boot/home", "/boot/home/x/y", true},
    {"/boot/home", "/boot/homework", false},
    {"/boot/home", "/boot/hom", false},
    {"/boot/home", "/boot", false},
    {"/Work/src", "/Work/srcold/file", false},
    {"/Work/src/", "/Work/src/file", false},  // a trailing slash accepts nothing below it
    {"/Work/src/", "/Work/src", false},
    {"/", "/etc", false},     // "/" + "/" would be needed
    {"", "/etc", true},       // an empty directory: every absolute path
    {nullptr, "/etc", true},  // a missing string counts as ""
    {"/a", nullptr, false},
};

TEST(FilterDirectory, AcceptsWholeComponentsOnly) {
  for (const FilterCase& c : kFilterCases) {
    EXPECT_EQ(filter_directory_accepts(c.directory, c.path), c.accepted)
        << (c.directory ? c.directory : "(null)") << " vs " << (c.path ? c.path : "(null)");
  }
}

}  // namespace
