/*
 * Serves file list entries to a flat Qt view straight from a vector of pointers. SetItems and
 * TakeItems swap the whole content inside a model reset, and whatever is still held at destruction
 * is deleted.
 */
#include "app/ui/FileListModel.h"

#include "store/FileListItem.h"

FileListModel::FileListModel(QObject* parent) : QAbstractListModel(parent) {}

FileListModel::~FileListModel() { DeleteItems(); }

int FileListModel::rowCount(const QModelIndex& parent) const {
  // Rows have no children, so a valid parent has none to count.
  return parent.isValid() ? 0 : int(items_.size());
}

QVariant FileListModel::data(const QModelIndex& index, int role) const {
  if (role != Qt::DisplayRole) return QVariant();
  FileListItem* item = ItemAt(index.row());
  if (item == nullptr || item->path == nullptr) return QVariant();
  return QString::fromUtf8(item->path);
}

void FileListModel::SetItems(std::vector<FileListItem*> items) {
  beginResetModel();
  DeleteItems();
  items_ = std::move(items);
  endResetModel();
}

std::vector<FileListItem*> FileListModel::TakeItems() {
  beginResetModel();
  std::vector<FileListItem*> items;
  // After the swap the caller must delete the items.
  items.swap(items_);
  endResetModel();
  return items;
}

FileListItem* FileListModel::ItemAt(int row) const {
  // Rows out of range give null, which data turns into an empty value.
  return row >= 0 && size_t(row) < items_.size() ? items_[size_t(row)] : nullptr;
}

void FileListModel::DeleteItems() {
  for (FileListItem* item : items_) delete item;
  items_.clear();
}
