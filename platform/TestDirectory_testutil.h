// TestDirectory: a fresh directory under /tmp (mkdtemp) for one test,
// removed with everything in it when the object goes. Path() is empty
// when the directory could not be made.
#pragma once

#include <string>

class TestDirectory {
 public:
  TestDirectory();
  ~TestDirectory();
  TestDirectory(const TestDirectory&) = delete;
  TestDirectory& operator=(const TestDirectory&) = delete;

  const std::string& Path() const { return path_; }
  // Path() + "/" + leaf.
  std::string Child(const std::string& leaf) const;
  // Creates a regular file with the given content; returns its path, or "" on failure.
  std::string MakeFile(const std::string& leaf, const std::string& content = "") const;

 private:
  std::string path_;
};
