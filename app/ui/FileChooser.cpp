/*
 * Loads a file list on a helper thread, lets the user pick entries, then splits the list on a
 * second run of that thread. Both runs report by message: kListRead brings in the items and the
 * tree, OK starts Collect, and kListCollected closes the window. The item pointers pass from
 * thread to message to model and back to a thread, which sends the chosen ones to the dialog and
 * the rest back here for deletion. List rows and tree nodes share the same item indices, so the
 * sorted order must hold from reading to collecting.
 */
#include "app/ui/FileChooser.h"

#include "app/ui/FileTree.h"
#include "app/ui/FileTreeModel.h"
#include "app/ui/FileTreeView.h"

#include <QItemSelectionModel>
#include <QListView>
#include <algorithm>
#include <cstdlib>
#include <utility>

#include "app/ui/FileChooserView.h"
#include "app/ui/FileListModel.h"
#include "app/ui/FileListReader.h"
#include "app/ui/RecordFactsReader.h"
#include "app/ui/RestoreWindow.h"
#include "app/ui/SortingWindow.h"
#include "settings/StringTable.h"
#include "store/FileListItem.h"

namespace {

typedef std::vector<FileListItem*> ItemList;
typedef std::vector<std::pair<int, int>> RowRanges;  // first and last row, inclusive

// Posts a message carrying a list; when it cannot be posted the list is freed.
void PostList(const WindowTarget& target, uint32 what, const char* field, ItemList* list) {
  auto message = std::make_unique<BMessage>(what);
  message->AddPointer(field, list);
  // The message carries just the list's address. Once posted, the receiver has to free it; after a
  // failure nobody else knows the pointer, so it is freed here.
  if (target.PostMessage(std::move(message)) != B_OK) {
    DeleteFileListItems(*list);
    delete list;
  }
}

// Splits items into the chosen ones, from the highest row down, and the rest.
void SplitSelection(ItemList& items, RowRanges ranges, ItemList* chosen, ItemList* rest) {
  // The flags keep an item from landing in chosen twice if ranges overlap, and then tell which
  // items are left for rest. With five items and the ranges 0-1 and 3-4, chosen becomes 4, 3, 1, 0
  // and rest gets 2.
  std::vector<bool> picked(items.size(), false);
  std::sort(
      ranges.begin(), ranges.end(),
      [](const std::pair<int, int>& a, const std::pair<int, int>& b) { return a.first > b.first; });
  for (const auto& [first, last] : ranges) {
    for (int row = last; row >= first; row--) {
      if (row < 0 || size_t(row) >= items.size() || picked[size_t(row)]) continue;
      picked[size_t(row)] = true;
      chosen->push_back(items[size_t(row)]);
    }
  }
  for (size_t i = 0; i < items.size(); i++) {
    if (!picked[i]) rest->push_back(items[i]);
  }
  items.clear();
}

}  // namespace

FileChooser::FileChooser(BRect frame, char* name, RestoreWindow* dialog)
    : DialogWindow(frame, LoadString(kTextFileChooser), B_TITLED_WINDOW, B_NOT_ZOOMABLE),
      name_(name),
      catalogName_(dialog != nullptr && dialog->CatalogName() != nullptr ? dialog->CatalogName()
                                                                         : ""),
      dialog_(dialog != nullptr ? dialog->Target() : WindowTarget()),
      stop_(std::make_shared<std::atomic<bool>>(false)) {
  // The button callback holds a copy of the target, not the window, so a click arrives as a
  // message in MessageReceived.
  WindowTarget self = Target();
  notice_.Show(kTextLoadingFileInformation);
  view_ = new FileChooserView(Widget(), [self](uint32 what) { self.PostMessage(what); });
  view_->setGeometry(0, 0, Widget()->width(), Widget()->height());
  RestoreFrame("FileChooser");
  StartReading();
}

// Started here because a base destructor could no longer reach this class's ReleaseState by a
// virtual call, and a std::thread destroyed while joinable ends the program.
FileChooser::~FileChooser() { ReleaseOnce(); }

void FileChooser::StartReading() {
  WindowTarget self = Target();
  std::string name = name_ != nullptr ? name_ : "";
  std::string catalog = catalogName_;
  std::shared_ptr<std::atomic<bool>> stop = stop_;
  // The thread works on copies and never on this. The shared stop flag lives as long as either
  // side holds it.
  worker_ = std::thread([self, name, catalog, stop]() {
    ItemList* items = new ItemList(ReadFileListItems(name.c_str(), stop.get()));
    // A stopped read also returns an empty list, so the flag decides here. A list that merely
    // could not be opened goes on and is shown as empty.
    if (stop->load()) {
      DeleteFileListItems(*items);
      delete items;
      return;
    }
    // Has to come before the tree is built: FileTree expects sorted items and records their
    // indices, which must match the rows shown later.
    SortFileListItemsByPath(*items);
    // The tree is built here too: a hundred thousand nodes are no work for
    // the window's thread.
    auto* tree = new FileTree(*items);
    // Sizes and times come from the records themselves, read here as well.
    ReadTreeFacts(catalog.c_str(), *items, tree, stop.get());
    if (stop->load()) {
      delete tree;
      DeleteFileListItems(*items);
      delete items;
      return;
    }
    auto message = std::make_unique<BMessage>(kListRead);
    message->AddPointer("list", items);
    message->AddPointer("tree", tree);
    if (self.PostMessage(std::move(message)) != B_OK) {
      delete tree;
      DeleteFileListItems(*items);
      delete items;
    }
  });
}

void FileChooser::MessageReceived(BMessage* message) {
  switch (message->what) {
    case kListRead:
      ListRead(message);
      break;
    case '  OK':
      // OK is ignored until the list has arrived, and again once Collect has cleared loaded_, so a
      // selection is collected once.
      if (loaded_) Collect();
      break;
    case kListCollected:
      Collected(message);
      break;
    case 'Cncl':
      Close();
      break;
    default:
      BWindow::MessageReceived(message);
      break;
  }
}

void FileChooser::ListRead(BMessage* message) {
  void* pointer = nullptr;
  if (message->FindPointer("list", &pointer) != B_OK || pointer == nullptr) return;
  std::unique_ptr<ItemList> items(static_cast<ItemList*>(pointer));
  void* treePointer = nullptr;
  if (message->FindPointer("tree", &treePointer) == B_OK && treePointer != nullptr)
    view_->TreeView()->Model()->SetTree(
        std::unique_ptr<FileTree>(static_cast<FileTree*>(treePointer)));
  // Posting was the thread's last step, so this wait is short; it leaves worker_ free for Collect.
  if (worker_.joinable()) worker_.join();
  view_->Model()->SetItems(std::move(*items));
  // Resetting the model drops any selection, so this follows SetItems. It matches the tree, whose
  // nodes start out checked.
  view_->List()->selectAll();
  loaded_ = true;
  notice_.Close();
}

void FileChooser::Collect() {
  notice_.Show(kTextProcessingInformation);
  Hide();
  // The selection is read before the views are detached, since that discards both the selected
  // rows and the tree's checks. Whichever view is showing decides; the two selections are not
  // merged.
  RowRanges ranges;
  FileTree* tree = view_->TreeView()->Model()->Tree();
  if (view_->ShowsTree() && tree != nullptr) {
    // The tree's items are the list's rows in the same order.
    for (int row : tree->CheckedItems()) ranges.emplace_back(row, row);
  } else {
    for (const QItemSelectionRange& range : view_->List()->selectionModel()->selection()) {
      ranges.emplace_back(range.top(), range.bottom());
    }
  }
  // The views let go of the items before thousands of them are moved.
  view_->List()->setModel(nullptr);
  view_->TreeView()->Model()->SetTree(nullptr);
  // Taking the items leaves the model empty, so its destructor cannot delete what the thread now
  // holds.
  ItemList items = view_->Model()->TakeItems();
  loaded_ = false;
  WindowTarget self = Target();
  WindowTarget dialog = dialog_;
  // Assigning to a std::thread that is still joinable would end the program.
  if (worker_.joinable()) worker_.join();
  worker_ = std::thread([self, dialog, ranges, items]() mutable {
    ItemList* chosen = new ItemList();
    ItemList* rest = new ItemList();
    SplitSelection(items, ranges, chosen, rest);
    // The dialog gets its list even when nothing was chosen. The second message makes this window
    // delete the rest and close.
    PostList(dialog, 'RFls', "list", chosen);
    PostList(self, kListCollected, "rest", rest);
  });
}

void FileChooser::Collected(BMessage* message) {
  void* pointer = nullptr;
  if (message->FindPointer("rest", &pointer) == B_OK && pointer != nullptr) {
    ItemList* rest = static_cast<ItemList*>(pointer);
    DeleteFileListItems(*rest);
    delete rest;
  }
  Close();
}

void FileChooser::ReleaseState() {
  // The flag is set before the join so that a read in progress ends early. A running split does
  // not look at it and is waited for.
  stop_->store(true);
  if (worker_.joinable()) worker_.join();
  SaveFrame("FileChooser");
  notice_.Close();
  free(name_);
  name_ = nullptr;
}
