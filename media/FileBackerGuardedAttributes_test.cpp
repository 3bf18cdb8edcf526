// Attributes that grant privileges or carry labels (security.*, trusted.*):
// a restore into a folder leaves them out unless all attributes are asked
// for; a restore to the original places brings them back. Root only: no
// one else may write them.
#include <gtest/gtest.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "media/FileBacker.h"
#include "media/MediaTest_testutil.h"
#include "platform/Path.h"

namespace {

// A file capability (VFS_CAP_REVISION_2, effective, CAP_NET_RAW permitted),
// as setcap writes it.
std::string NetRawCapability() {
  std::string bytes(20, '\0');
  bytes[0] = '\x01';
  bytes[3] = '\x02';
  bytes[5] = '\x20';
  return bytes;
}

struct Restored {
  std::vector<status_t> results;
  int32 leftOut = 0;  // attributes left out, over all records
};

// Restores the records below `root` (the restore root) to `target` + their
// relative path, then verifies each against what was restored.
Restored RestoreAndVerify(const std::string& backupFile, const std::vector<StoredRecord>& records,
                          const std::string& root, const std::string& target, bool allAttributes) {
  Restored restored;
  FileBacker backer(BPath(backupFile.c_str()), false);
  if (backer.OpenForRestore() != B_OK) return restored;
  EXPECT_EQ(backer.SetCompression(2), B_OK);
  backer.SetRestoreRoot(root.c_str());
  backer.allAttributes = allAttributes;
  for (const StoredRecord& record : records) {
    status_t status = SeekToRecord(&backer, record.offset);
    BPath path((target + "/" + record.relative).c_str());
    if (status == B_OK) status = backer.RestoreFile(&path);
    restored.leftOut += backer.attributesLeftOut;
    restored.results.push_back(status);
  }
  for (const StoredRecord& record : records) {
    status_t status = SeekToRecord(&backer, record.offset);
    BPath path((target + "/" + record.relative).c_str());
    if (status == B_OK) status = backer.VerifyFile(&path);
    restored.results.push_back(status);
  }
  return restored;
}

TEST(FileBackerGuardedAttributes, LeftOutInAFolderUnlessAskedKeptInTheOriginalPlaces) {
  if (geteuid() != 0) GTEST_SKIP() << "only root may write trusted.* and security.* attributes";
  ScratchDir scratch;
  std::string source = scratch.Child("source");
  MakeDirectory(source);
  MakeDirectory(source + "/dir");
  WriteBytes(source + "/dir/tool", "#!/bin/sh\n", 0755);
  const std::map<std::string, std::string> guarded = {{"trusted.origin", "elsewhere"},
                                                      {"security.capability", NetRawCapability()}};
  for (const std::string& node : {source + "/dir", source + "/dir/tool"}) {
    ASSERT_TRUE(SetRawXattr(node, "user.note", "kept"));
    ASSERT_TRUE(SetRawXattr(node, "trusted.origin", "elsewhere"));
  }
  if (!SetRawXattr(source + "/dir/tool", "security.capability", NetRawCapability()))
    GTEST_SKIP() << "this file system takes no file capabilities";
  std::string backupFile = scratch.Child("backup");
  std::vector<StoredRecord> records = BackupTree(backupFile, source, true);
  ASSERT_EQ(records.size(), 2u);

  struct Case {
    const char* what;
    bool originalPlaces;  // restore root "/", over the source itself
    bool allAttributes;
    bool guardedKept;
  };
  const Case cases[] = {
      {"into a folder", false, false, false},
      {"into a folder, all attributes asked for", false, true, true},
      {"to the original places", true, false, true},
  };
  int folders = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string root = c.originalPlaces ? "/" : scratch.Child("folder" + std::to_string(++folders));
    std::string target = c.originalPlaces ? source : root;
    if (c.originalPlaces) {
      // What the restore brings back is gone from the original first.
      for (const std::string& node : {source + "/dir", source + "/dir/tool"}) {
        for (const char* name : {"user.note", "trusted.origin", "security.capability"})
          removexattr(node.c_str(), name);
      }
    } else {
      MakeDirectory(root);
    }
    Restored restored = RestoreAndVerify(backupFile, records, root, target, c.allAttributes);
    EXPECT_EQ(restored.results, std::vector<status_t>(4, B_OK));
    EXPECT_EQ(restored.leftOut, c.guardedKept ? 0 : 3);
    NodeView dir = ViewNode(target + "/dir");
    NodeView tool = ViewNode(target + "/dir/tool");
    EXPECT_EQ(dir.xattrs["user.note"], "kept");
    EXPECT_EQ(tool.xattrs["user.note"], "kept");
    EXPECT_EQ(tool.data, "#!/bin/sh\n");
    std::map<std::string, std::string> toolGuarded, dirGuarded;
    for (const auto& [name, value] : guarded) {
      if (tool.xattrs.count(name)) toolGuarded[name] = tool.xattrs[name];
    }
    if (dir.xattrs.count("trusted.origin"))
      dirGuarded["trusted.origin"] = dir.xattrs["trusted.origin"];
    if (c.guardedKept) {
      EXPECT_EQ(toolGuarded, guarded);
      EXPECT_EQ(dirGuarded, (std::map<std::string, std::string>{{"trusted.origin", "elsewhere"}}));
    } else {
      EXPECT_TRUE(toolGuarded.empty());
      EXPECT_TRUE(dirGuarded.empty());
    }
  }
}

}  // namespace
