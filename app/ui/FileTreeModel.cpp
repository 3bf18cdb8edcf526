#include "app/ui/FileTreeModel.h"

FileTreeModel::FileTreeModel(QObject* parent) : QAbstractItemModel(parent) {}

void FileTreeModel::SetTree(std::unique_ptr<FileTree> tree) {
  beginResetModel();
  tree_ = std::move(tree);
  endResetModel();
}

FileTree::Node* FileTreeModel::NodeOf(const QModelIndex& index) const {
  if (!tree_)
    return nullptr;
  if (!index.isValid())
    return tree_->Root();
  return static_cast<FileTree::Node*>(index.internalPointer());
}

QModelIndex FileTreeModel::index(int row, int column, const QModelIndex& parent) const {
  FileTree::Node* folder = NodeOf(parent);
  if (folder == nullptr || row < 0 || column != 0 || row >= (int)folder->children.size())
    return QModelIndex();
  return createIndex(row, column, folder->children[(size_t)row].get());
}

QModelIndex FileTreeModel::parent(const QModelIndex& child) const {
  FileTree::Node* node = child.isValid() ? NodeOf(child) : nullptr;
  if (node == nullptr || node->parent == nullptr || node->parent == tree_->Root())
    return QModelIndex();
  return createIndex(node->parent->row, 0, node->parent);
}

int FileTreeModel::rowCount(const QModelIndex& parent) const {
  FileTree::Node* folder = NodeOf(parent);
  return folder != nullptr ? (int)folder->children.size() : 0;
}

int FileTreeModel::columnCount(const QModelIndex&) const { return 1; }

QVariant FileTreeModel::data(const QModelIndex& index, int role) const {
  FileTree::Node* node = index.isValid() ? NodeOf(index) : nullptr;
  if (node == nullptr)
    return QVariant();
  if (role == Qt::DisplayRole)
    return QString::fromStdString(node->name);
  if (role == Qt::CheckStateRole) {
    switch (node->check) {
      case FileTree::kChecked:
        return Qt::Checked;
      case FileTree::kPartly:
        return Qt::PartiallyChecked;
      default:
        return Qt::Unchecked;
    }
  }
  return QVariant();
}

bool FileTreeModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  FileTree::Node* node = index.isValid() ? NodeOf(index) : nullptr;
  if (node == nullptr || role != Qt::CheckStateRole)
    return false;
  tree_->SetCheck(node, value.toInt() != Qt::Unchecked);
  ChangedBelow(index);
  for (QModelIndex folder = index.parent(); folder.isValid(); folder = folder.parent())
    emit dataChanged(folder, folder, {Qt::CheckStateRole});
  return true;
}

void FileTreeModel::ChangedBelow(const QModelIndex& index) {
  emit dataChanged(index, index, {Qt::CheckStateRole});
  int rows = rowCount(index);
  if (rows == 0)
    return;
  emit dataChanged(this->index(0, 0, index), this->index(rows - 1, 0, index),
                   {Qt::CheckStateRole});
  for (int row = 0; row < rows; row++) {
    QModelIndex child = this->index(row, 0, index);
    if (rowCount(child) > 0)
      ChangedBelow(child);
  }
}

Qt::ItemFlags FileTreeModel::flags(const QModelIndex& index) const {
  if (!index.isValid())
    return Qt::NoItemFlags;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable;
}
