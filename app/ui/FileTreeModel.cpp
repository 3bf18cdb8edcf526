/*
 * Presents a FileTree to Qt views by storing node pointers in the model indexes. The tree's root
 * is not a row: it stands for the invalid index, and its children are the top level. Check boxes
 * live in the name column; a change there goes through FileTree::SetCheck and is then announced
 * for the nodes below and the folders above. SetTree replaces everything inside a reset, after
 * which earlier indexes must not be used.
 */
#include "app/ui/FileTreeModel.h"

#include <QDateTime>

namespace {

QVariant FactText(const FileTree::Node& node, int column) {
  // Nodes without facts, such as folders the list does not hold, get an empty cell instead of a
  // zero size or a 1970 date.
  if (!node.hasFacts) return QVariant();
  if (column == FileTreeModel::kSizeColumn) return QString::number(node.size);
  return QDateTime::fromSecsSinceEpoch(node.mtime).toString("yyyy-MM-dd HH:mm:ss");
}

QVariant FactValue(const FileTree::Node& node, int column) {
  if (!node.hasFacts) return QVariant();
  // Sorting needs numbers: as text, "1000" would come before "200".
  if (column == FileTreeModel::kSizeColumn) return QVariant::fromValue<qlonglong>(node.size);
  return QVariant::fromValue<qlonglong>(node.mtime);
}

}  // namespace

FileTreeModel::FileTreeModel(QObject* parent) : QAbstractItemModel(parent) {}

void FileTreeModel::SetTree(std::unique_ptr<FileTree> tree) {
  beginResetModel();
  tree_ = std::move(tree);
  endResetModel();
}

FileTree::Node* FileTreeModel::NodeOf(const QModelIndex& index) const {
  if (!tree_) return nullptr;
  // The invalid index means the root, which lets index and rowCount treat the top level like any
  // folder. Methods that need a real row test isValid first.
  if (!index.isValid()) return tree_->Root();
  return static_cast<FileTree::Node*>(index.internalPointer());
}

QModelIndex FileTreeModel::index(int row, int column, const QModelIndex& parent) const {
  FileTree::Node* folder = NodeOf(parent);
  if (folder == nullptr || row < 0 || column < 0 || column >= kColumnCount ||
      row >= (int)folder->children.size())
    return QModelIndex();
  return createIndex(row, column, folder->children[(size_t)row].get());
}

QModelIndex FileTreeModel::parent(const QModelIndex& child) const {
  FileTree::Node* node = child.isValid() ? NodeOf(child) : nullptr;
  // Top-level nodes must report an invalid parent, since the root has no index of its own.
  if (node == nullptr || node->parent == nullptr || node->parent == tree_->Root())
    return QModelIndex();
  // The parent index uses column 0, where index and rowCount callers expect children to hang. The
  // stored row saves a search among the siblings.
  return createIndex(node->parent->row, 0, node->parent);
}

int FileTreeModel::rowCount(const QModelIndex& parent) const {
  FileTree::Node* folder = NodeOf(parent);
  return folder != nullptr ? (int)folder->children.size() : 0;
}

int FileTreeModel::columnCount(const QModelIndex&) const { return kColumnCount; }

QVariant FileTreeModel::data(const QModelIndex& index, int role) const {
  FileTree::Node* node = index.isValid() ? NodeOf(index) : nullptr;
  if (node == nullptr) return QVariant();
  // Returning here for the other columns also keeps check boxes out of them.
  if (index.column() != kNameColumn) {
    if (role == Qt::DisplayRole) return FactText(*node, index.column());
    if (role == kSortRole) return FactValue(*node, index.column());
    if (role == Qt::TextAlignmentRole && index.column() == kSizeColumn)
      return QVariant::fromValue<int>(Qt::AlignRight | Qt::AlignVCenter);
    return QVariant();
  }
  if (role == Qt::DisplayRole || role == kSortRole) return QString::fromStdString(node->name);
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

QVariant FileTreeModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return QVariant();
  switch (section) {
    case kNameColumn:
      return QString("Name");
    case kSizeColumn:
      return QString("Size");
    case kModifiedColumn:
      return QString("Modified");
    default:
      return QVariant();
  }
}

bool FileTreeModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  FileTree::Node* node = index.isValid() ? NodeOf(index) : nullptr;
  if (node == nullptr || role != Qt::CheckStateRole || index.column() != kNameColumn) return false;
  // Any value but Unchecked counts as checked, so kPartly arises from Recount and is never set
  // directly. The change covers the whole subtree, including rows a search is hiding.
  tree_->SetCheck(node, value.toInt() != Qt::Unchecked);
  ChangedBelow(index);
  // SetCheck has recounted the folders above, so their boxes need repainting too.
  for (QModelIndex folder = index.parent(); folder.isValid(); folder = folder.parent())
    emit dataChanged(folder, folder, {Qt::CheckStateRole});
  return true;
}

void FileTreeModel::ChangedBelow(const QModelIndex& index) {
  emit dataChanged(index, index, {Qt::CheckStateRole});
  int rows = rowCount(index);
  // Without this, the last row would be -1 and the range below would have invalid ends.
  if (rows == 0) return;
  // One signal covers all direct children. For a folder of three files that makes two signals, one
  // for the folder and one for rows 0 to 2; the loop then descends just into children that have
  // rows.
  emit dataChanged(this->index(0, 0, index), this->index(rows - 1, 0, index), {Qt::CheckStateRole});
  for (int row = 0; row < rows; row++) {
    QModelIndex child = this->index(row, 0, index);
    if (rowCount(child) > 0) ChangedBelow(child);
  }
}

Qt::ItemFlags FileTreeModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  if (index.column() != kNameColumn) return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable;
}
