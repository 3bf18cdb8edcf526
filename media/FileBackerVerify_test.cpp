// Verify: which changes to a backed-up node make VerifyFile fail.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "media/FileBacker.h"
#include "media/MediaTest_testutil.h"
#include "platform/Node.h"
#include "platform/TypeConstants.h"

namespace {

struct VerifyCase {
  const char* what;
  const char* node;  // which record is verified
  bool compressed;
  std::function<void(const std::string& root)> change;
  status_t expected;
};

void BuildTree(const std::string& root) {
  WriteBytes(root + "/file", PatternBytes(100000, true), 0640);
  BNode file((root + "/file").c_str());
  file.WriteAttr("note", B_STRING_TYPE, 0, "hello", 6);
  SetRawXattr(root + "/file", "user.foreign", "bytes");
  MakeDirectory(root + "/dir", 0755);
  BNode dir((root + "/dir").c_str());
  dir.WriteAttr("note", B_STRING_TYPE, 0, "folder", 7);
  symlink("file", (root + "/link").c_str());
  SetTimes(root + "/file", 1000, 2000);
  SetTimes(root + "/dir", 1000, 2000);
}

TEST(FileBackerVerify, ReportsExactlyTheDifferencesThatMatter) {
  const VerifyCase cases[] = {
      {"unchanged file", "file", false, [](const std::string&) {}, B_OK},
      {"unchanged file, compressed", "file", true, [](const std::string&) {}, B_OK},
      {"unchanged directory", "dir", false, [](const std::string&) {}, B_OK},
      {"unchanged link", "link", true, [](const std::string&) {}, B_OK},
      {"changed access time", "file", true,
       [](const std::string& root) { SetTimes(root + "/file", 999999, 2000); }, B_OK},
      {"changed modification time, same data", "file", false,
       [](const std::string& root) { SetTimes(root + "/file", 1000, 2001); }, B_ERROR},
      {"directory with a changed modification time", "dir", false,
       [](const std::string& root) { SetTimes(root + "/dir", 1000, 5000); }, B_OK},
      {"an extra attribute", "file", true,
       [](const std::string& root) { SetRawXattr(root + "/file", "user.extra", "x"); }, B_OK},
      {"a lost attribute", "file", true,
       [](const std::string& root) {
         BNode node((root + "/file").c_str());
         node.RemoveAttr("note");
       },
       B_ENTRY_NOT_FOUND},
      {"a changed attribute value", "dir", false,
       [](const std::string& root) {
         BNode node((root + "/dir").c_str());
         node.WriteAttr("note", B_STRING_TYPE, 0, "FOLDER", 7);
       },
       B_ERROR},
      {"an attribute of another type", "file", false,
       [](const std::string& root) {
         BNode node((root + "/file").c_str());
         node.WriteAttr("note", B_RAW_TYPE, 0, "hello", 6);
       },
       B_ERROR},
      {"shorter file, compressed", "file", true,
       [](const std::string& root) {
         truncate((root + "/file").c_str(), 50000);
         SetTimes(root + "/file", 1000, 2000);
       },
       B_ERROR},
      {"shorter file, raw", "file", false,
       [](const std::string& root) {
         truncate((root + "/file").c_str(), 50000);
         SetTimes(root + "/file", 1000, 2000);
       },
       B_ERROR},
      {"one changed byte, same times", "file", true,
       [](const std::string& root) {
         std::string data = PatternBytes(100000, true);
         data[77777] ^= 1;
         WriteBytes(root + "/file", data, 0640);
         SetTimes(root + "/file", 1000, 2000);
       },
       B_ERROR},
      {"changed permissions", "file", false,
       [](const std::string& root) { chmod((root + "/file").c_str(), 0644); }, B_ERROR},
      {"link pointing elsewhere", "link", false,
       [](const std::string& root) {
         unlink((root + "/link").c_str());
         symlink("elsewhere", (root + "/link").c_str());
       },
       B_ERROR},
      {"file replaced by a directory", "file", false,
       [](const std::string& root) {
         unlink((root + "/file").c_str());
         MakeDirectory(root + "/file");
       },
       B_IS_A_DIRECTORY},
      {"node gone", "file", false,
       [](const std::string& root) { unlink((root + "/file").c_str()); }, B_ENTRY_NOT_FOUND},
  };
  for (const VerifyCase& verify : cases) {
    SCOPED_TRACE(verify.what);
    ScratchDir scratch;
    std::string root = scratch.Child("tree");
    MakeDirectory(root);
    BuildTree(root);
    std::string backupFile = scratch.Child("backup");
    std::vector<StoredRecord> all = BackupTree(backupFile, root, verify.compressed);
    SetTimes(root + "/file", 1000, 2000);  // the backup read it
    std::vector<StoredRecord> chosen;
    for (const StoredRecord& record : all) {
      if (record.relative == verify.node) chosen.push_back(record);
    }
    ASSERT_EQ(chosen.size(), 1u);
    verify.change(root);
    std::vector<status_t> results = VerifyRecords(backupFile, chosen, root, verify.compressed);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0], verify.expected);
  }
}

}  // namespace
