// FileTreeModel: a FileTree as a Qt tree model with a check box per node;
// checking a folder checks everything below it (and its folders above show
// a partly checked box), and columns of each node's size and modification
// time when its record was read. The model owns the tree, not the items.
#pragma once

#include <QAbstractItemModel>
#include <memory>

#include "app/ui/FileTree.h"

class FileTreeModel : public QAbstractItemModel {
 public:
  enum Column { kNameColumn, kSizeColumn, kModifiedColumn, kColumnCount };
  // The role whose values sort a column: the name, the size in bytes, the time.
  static constexpr int kSortRole = Qt::UserRole;

  explicit FileTreeModel(QObject* parent = nullptr);

  // Replaces the tree (built beside the interface, taken over).
  void SetTree(std::unique_ptr<FileTree> tree);
  FileTree* Tree() const { return tree_.get(); }

  QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

 private:
  FileTree::Node* NodeOf(const QModelIndex& index) const;
  void ChangedBelow(const QModelIndex& index);

  std::unique_ptr<FileTree> tree_;
};
