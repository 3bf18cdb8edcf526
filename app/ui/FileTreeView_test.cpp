// The restore's folder tree over a hundred thousand entries: built beside
// the interface, checking a folder checks everything below it, and the
// search keeps the matching entries with their folders; over a real backup
// file each entry shows the size and time of its record.
#include "app/ui/FileTreeView.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QSortFilterProxyModel>
#include <QTreeView>
#include <atomic>
#include <cstring>
#include <ctime>
#include <memory>
#include <thread>

#include "app/kit/KitTest_testutil.h"
#include "app/ui/FileListReader.h"
#include "app/ui/FileTreeModel.h"
#include "app/ui/RecordFactsReader.h"
#include "media/FileBacker.h"
#include "media/MediaTest_testutil.h"
#include "platform/Path.h"
#include "platform/TestDirectory_testutil.h"
#include "store/FileListItem.h"
#include "store/GFileEntry.h"

namespace {

// /data/dN/fM: 100 folders of 1000 files, each folder an entry too.
std::vector<FileListItem*> HundredThousandEntries() {
  // Holds 100 × 1001 = 100100 items in the end. The vector has plain pointers, so the test that
  // calls this passes them to DeleteFileListItems when it is done.
  std::vector<FileListItem*> items;
  GFileEntry entry;
  for (int folder = 0; folder < 100; folder++) {
    std::string name = "/data/d" + std::to_string(folder);
    // Only files advance the offset, so a folder's entry carries the offset of the last file
    // before it: d1 has the same one as d0/f999.
    items.push_back(new FileListItem(entry, strdup(name.c_str())));
    for (int file = 0; file < 1000; file++) {
      entry.offset++;
      std::string path = name + "/f" + std::to_string(file);
      items.push_back(new FileListItem(entry, strdup(path.c_str())));
    }
  }
  return items;
}

TEST(FileTreeViewTest, AHundredThousandEntriesAreBuiltBesideTheInterfaceAndChosenByFolder) {
  std::vector<FileListItem*> items = HundredThousandEntries();
  // CheckedItems returns positions that are looked up in this vector further down, so its order
  // must not change from here on.
  SortFileListItemsByPath(items);
  FileTreeView view(nullptr);
  view.resize(360, 420);
  view.show();
  std::unique_ptr<FileTree> built;
  std::atomic<bool> done{false};
  int pumped = 0;
  std::thread builder([&]() {
    // The builder thread writes the tree before it sets the flag, and the interface thread does
    // not look at the tree until the thread is joined.
    built = std::make_unique<FileTree>(items);
    done = true;
  });
  // The interface keeps handling its events while the tree is built.
  ASSERT_TRUE(pump_events_until([&]() {
    // Counts how often the waiting loop asked, as a sign that the interface thread was running its
    // loop during the build.
    pumped++;
    return done.load();
  }));
  builder.join();
  EXPECT_GE(pumped, 1);
  // 1 + 100 + 100 × 1000 = 100101, one more than the items, because "/data" is a node without an
  // entry of its own.
  ASSERT_EQ(built->CountNodes(), 100101);  // "data", the folders and their files
  // The model takes the tree over and the local pointer is null afterwards, so the tree is reached
  // through the model from here on.
  view.Model()->SetTree(std::move(built));
  FileTree* tree = view.Model()->Tree();
  EXPECT_EQ(tree->CheckedItems().size(), items.size());  // everything at first

  FileTreeModel* model = view.Model();
  QModelIndex data = model->index(0, 0);
  QModelIndex d1 = model->index(1, 0, data);
  ASSERT_EQ(model->data(d1, Qt::DisplayRole).toString().toStdString(), "d1");
  // Unchecking has to reach down to the last of the 1000 files and up to "data", which becomes
  // partly checked since the other 99 folders stay checked.
  ASSERT_TRUE(model->setData(d1, Qt::Unchecked, Qt::CheckStateRole));
  EXPECT_EQ(model->data(model->index(999, 0, d1), Qt::CheckStateRole).toInt(), Qt::Unchecked);
  EXPECT_EQ(model->data(data, Qt::CheckStateRole).toInt(), Qt::PartiallyChecked);
  // The folder's own entry goes with its 1000 files, which leaves 100100 - 1001 = 99099.
  EXPECT_EQ(tree->CheckedItems().size(), items.size() - 1001);
  // Unchecking everything, then checking one folder, chooses that folder
  // and all below it.
  ASSERT_TRUE(model->setData(data, Qt::Unchecked, Qt::CheckStateRole));
  EXPECT_TRUE(tree->CheckedItems().empty());
  ASSERT_TRUE(model->setData(d1, Qt::Checked, Qt::CheckStateRole));
  std::vector<int> chosen = tree->CheckedItems();
  ASSERT_EQ(chosen.size(), 1001u);
  // The prefix ends in a slash so that "/data/d10/f0" does not pass as lying below d1. The
  // folder's own path has no such slash and is compared by itself.
  for (int index : chosen)
    EXPECT_EQ(std::string(items[(size_t)index]->path).rfind("/data/d1/", 0) == 0 ||
                  std::string(items[(size_t)index]->path) == "/data/d1",
              true)
        << items[(size_t)index]->path;
  // One file unchecked leaves its folder partly checked.
  QModelIndex f0 = model->index(0, 0, d1);
  ASSERT_TRUE(model->setData(f0, Qt::Unchecked, Qt::CheckStateRole));
  EXPECT_EQ(model->data(d1, Qt::CheckStateRole).toInt(), Qt::PartiallyChecked);
  // 1001 - 1: the 999 files still checked and the entry of the folder, which stays chosen although
  // it is only partly checked.
  EXPECT_EQ(tree->CheckedItems().size(), 1000u);

  // The search keeps the matching entries and the folders above them.
  view.Tree()->expand(view.Filter()->index(0, 0));
  // File names run from f0 to f999 and no folder name contains the text, so exactly one file
  // matches in each of the 100 folders.
  view.Search()->setText("f999");
  pump_events();
  QModelIndex shownData = view.Filter()->index(0, 0);
  EXPECT_EQ(view.Filter()->rowCount(shownData), 100);
  // Fetched after the search, because a plain model index must not be kept across a change of the
  // filter's rows.
  QModelIndex shownD1 = view.Filter()->index(1, 0, shownData);
  EXPECT_EQ(view.Filter()->rowCount(shownD1), 1);
  view.Tree()->expand(shownD1);
  pump_events();
  save_test_picture(&view, "restore_file_tree");
  DeleteFileListItems(items);
}

// The source model's index of the node at `path` (absolute), or invalid.
QModelIndex IndexOf(FileTreeModel* model, const std::string& path, int column) {
  QModelIndex folder;
  size_t start = 1;
  // Takes one path component per round. For "/data/d1" the first round finds the slash at 5 and
  // the name "data"; the second starts at 6, finds no slash, uses the length 8 and gets "d1"; then
  // start is 9 and the loop ends.
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    std::string name = path.substr(start, slash - start);
    QModelIndex found;
    for (int row = 0; row < model->rowCount(folder); row++) {
      QModelIndex child = model->index(row, 0, folder);
      if (model->data(child, Qt::DisplayRole).toString().toStdString() == name) found = child;
    }
    // A component without a node ends the walk, so a path that is only partly in the tree gives an
    // invalid index and not that of its nearest folder.
    if (!found.isValid()) return QModelIndex();
    folder = found;
    start = slash + 1;
  }
  // The walk goes through column 0, where the names and the children are. Only the result moves to
  // the wanted column, with the same row and parent.
  return model->index(folder.row(), column, folder.parent());
}

// Formats in the time zone of the machine, so the expected text is right wherever the test runs.
// The text has 19 characters and its terminator, which fits the 32.
std::string LocalTimeText(time_t when) {
  char text[32];
  struct tm local;
  localtime_r(&when, &local);
  strftime(text, sizeof(text), "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

std::string Cell(FileTreeModel* model, const std::string& path, int column) {
  return model->data(IndexOf(model, path, column), Qt::DisplayRole).toString().toStdString();
}

TEST(FileTreeViewTest, TheEntriesOfARealBackupShowTheSizeAndTimeOfTheirRecords) {
  TestDirectory folder;
  std::string root = folder.Child("home");
  MakeDirectory(root);
  MakeDirectory(root + "/photos");
  WriteBytes(root + "/notes.txt", "0123456789");
  WriteBytes(root + "/photos/beach.raw", PatternBytes(250000, false));
  WriteBytes(root + "/photos/empty", "");
  const struct {
    const char* relative;
    time_t mtime;
    int64 size;  // -1 for a folder
  } nodes[] = {
      {"notes.txt", 1000000001, 10},
      {"photos/beach.raw", 1200000000, 250000},
      {"photos/empty", 86400 * 400, 0},
      {"photos", 1300000000, -1},
  };
  // Runs after all files are written, because creating a file in "photos" would set that folder's
  // time anew, and before the backup, which records the times.
  for (const auto& node : nodes) SetTimes(root + "/" + node.relative, 1000, node.mtime);
  std::string backupFile = folder.Child("backup");
  std::vector<StoredRecord> records = BackupTree(backupFile, root, true);
  ASSERT_GE(records.size(), 4u);

  std::vector<FileListItem*> items;
  GFileEntry entry;
  for (const StoredRecord& record : records) {
    entry.offset = record.offset;
    // The record of the root itself has an empty relative path and gets the root's path without a
    // trailing slash.
    std::string path = root + (record.relative.empty() ? "" : "/" + record.relative);
    items.push_back(new FileListItem(entry, strdup(path.c_str())));
  }
  // An entry whose position holds no record start keeps its cells empty.
  entry.offset = records.front().offset + 3;
  items.push_back(new FileListItem(entry, strdup((root + "/lost").c_str())));
  SortFileListItemsByPath(items);

  FileTreeView view(nullptr);
  view.resize(480, 300);
  view.show();
  auto tree = std::make_unique<FileTree>(items);
  FileBacker backer(BPath(backupFile.c_str()), false);
  ASSERT_EQ(backer.OpenForRestore(), B_OK);
  std::atomic<bool> done{false};
  int read = 0;
  std::thread reader([&]() {
    // The reader thread fills the tree while no model holds it. SetTree comes after the join, so
    // the interface never reads nodes that are still being written.
    read = ReadTreeFacts(&backer, items, tree.get());
    done = true;
  });
  ASSERT_TRUE(pump_events_until([&]() { return done.load(); }));
  reader.join();
  EXPECT_EQ(backer.Close(), B_OK);
  // One less than the number of items: the "lost" entry has no record and is not counted.
  EXPECT_EQ(read, (int)records.size());
  view.Model()->SetTree(std::move(tree));

  FileTreeModel* model = view.Model();
  for (const auto& node : nodes) {
    SCOPED_TRACE(node.relative);
    std::string path = root + "/" + node.relative;
    ASSERT_TRUE(IndexOf(model, path, 0).isValid());
    if (node.size >= 0) {
      EXPECT_EQ(Cell(model, path, FileTreeModel::kSizeColumn), std::to_string(node.size));
    }
    EXPECT_EQ(Cell(model, path, FileTreeModel::kModifiedColumn), LocalTimeText(node.mtime));
  }
  EXPECT_EQ(Cell(model, root + "/lost", FileTreeModel::kSizeColumn), "");
  EXPECT_EQ(Cell(model, root + "/lost", FileTreeModel::kModifiedColumn), "");
  EXPECT_EQ(model->headerData(FileTreeModel::kSizeColumn, Qt::Horizontal, Qt::DisplayRole)
                .toString()
                .toStdString(),
            "Size");

  // The size column sorts the photos by their sizes.
  QModelIndex photos = IndexOf(model, root + "/photos", 0);
  // beach.raw has 250000 bytes and "empty" has 0, so the descending order begins with beach.raw.
  // The ascending order then begins with "empty", which sorting by name would not give.
  view.Tree()->sortByColumn(FileTreeModel::kSizeColumn, Qt::DescendingOrder);
  QModelIndex shownPhotos = view.Filter()->mapFromSource(photos);
  ASSERT_EQ(view.Filter()->rowCount(shownPhotos), 2);
  EXPECT_EQ(view.Filter()->index(0, 0, shownPhotos).data().toString().toStdString(), "beach.raw");
  view.Tree()->sortByColumn(FileTreeModel::kSizeColumn, Qt::AscendingOrder);
  EXPECT_EQ(view.Filter()->index(0, 0, shownPhotos).data().toString().toStdString(), "empty");
  view.Tree()->expandAll();
  pump_events();
  save_test_picture(&view, "restore_file_tree_columns");
  DeleteFileListItems(items);
}

}  // namespace
