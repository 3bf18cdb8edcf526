// The restore's folder tree over a hundred thousand entries: built beside
// the interface, checking a folder checks everything below it, and the
// search keeps the matching entries with their folders.
#include "app/ui/FileTreeView.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QSortFilterProxyModel>
#include <QTreeView>
#include <atomic>
#include <cstring>
#include <memory>
#include <thread>

#include "app/kit/KitTest_testutil.h"
#include "app/ui/FileListReader.h"
#include "app/ui/FileTreeModel.h"
#include "store/FileListItem.h"
#include "store/GFileEntry.h"

namespace {

// /data/dN/fM: 100 folders of 1000 files, each folder an entry too.
std::vector<FileListItem*> HundredThousandEntries() {
  std::vector<FileListItem*> items;
  GFileEntry entry;
  for (int folder = 0; folder < 100; folder++) {
    std::string name = "/data/d" + std::to_string(folder);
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
  SortFileListItemsByPath(items);
  FileTreeView view(nullptr);
  view.resize(360, 420);
  view.show();
  std::unique_ptr<FileTree> built;
  std::atomic<bool> done{false};
  int pumped = 0;
  std::thread builder([&]() {
    built = std::make_unique<FileTree>(items);
    done = true;
  });
  // The interface keeps handling its events while the tree is built.
  ASSERT_TRUE(pump_events_until([&]() {
    pumped++;
    return done.load();
  }));
  builder.join();
  EXPECT_GE(pumped, 1);
  ASSERT_EQ(built->CountNodes(), 100101);  // "data", the folders and their files
  view.Model()->SetTree(std::move(built));
  FileTree* tree = view.Model()->Tree();
  EXPECT_EQ(tree->CheckedItems().size(), items.size());  // everything at first

  FileTreeModel* model = view.Model();
  QModelIndex data = model->index(0, 0);
  QModelIndex d1 = model->index(1, 0, data);
  ASSERT_EQ(model->data(d1, Qt::DisplayRole).toString().toStdString(), "d1");
  ASSERT_TRUE(model->setData(d1, Qt::Unchecked, Qt::CheckStateRole));
  EXPECT_EQ(model->data(model->index(999, 0, d1), Qt::CheckStateRole).toInt(), Qt::Unchecked);
  EXPECT_EQ(model->data(data, Qt::CheckStateRole).toInt(), Qt::PartiallyChecked);
  EXPECT_EQ(tree->CheckedItems().size(), items.size() - 1001);
  // Unchecking everything, then checking one folder, chooses that folder
  // and all below it.
  ASSERT_TRUE(model->setData(data, Qt::Unchecked, Qt::CheckStateRole));
  EXPECT_TRUE(tree->CheckedItems().empty());
  ASSERT_TRUE(model->setData(d1, Qt::Checked, Qt::CheckStateRole));
  std::vector<int> chosen = tree->CheckedItems();
  ASSERT_EQ(chosen.size(), 1001u);
  for (int index : chosen)
    EXPECT_EQ(std::string(items[(size_t)index]->path).rfind("/data/d1/", 0) == 0 ||
                  std::string(items[(size_t)index]->path) == "/data/d1",
              true)
        << items[(size_t)index]->path;
  // One file unchecked leaves its folder partly checked.
  QModelIndex f0 = model->index(0, 0, d1);
  ASSERT_TRUE(model->setData(f0, Qt::Unchecked, Qt::CheckStateRole));
  EXPECT_EQ(model->data(d1, Qt::CheckStateRole).toInt(), Qt::PartiallyChecked);
  EXPECT_EQ(tree->CheckedItems().size(), 1000u);

  // The search keeps the matching entries and the folders above them.
  view.Tree()->expand(view.Filter()->index(0, 0));
  view.Search()->setText("f999");
  pump_events();
  QModelIndex shownData = view.Filter()->index(0, 0);
  EXPECT_EQ(view.Filter()->rowCount(shownData), 100);
  QModelIndex shownD1 = view.Filter()->index(1, 0, shownData);
  EXPECT_EQ(view.Filter()->rowCount(shownD1), 1);
  view.Tree()->expand(shownD1);
  pump_events();
  save_test_picture(&view, "restore_file_tree");
  DeleteFileListItems(items);
}

}  // namespace
