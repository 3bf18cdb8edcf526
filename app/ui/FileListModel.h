// FileListModel: the entries of one file list as rows of a Qt list view, one
// row per FileListItem showing its path. The model owns its items. A list of
// a hundred thousand entries is shown without one widget per row.
#pragma once

#include <QAbstractListModel>
#include <vector>

class FileListItem;

class FileListModel : public QAbstractListModel {
 public:
  explicit FileListModel(QObject* parent = nullptr);
  ~FileListModel() override;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;

  // Replaces the rows with items (taken over); the old items are deleted.
  void SetItems(std::vector<FileListItem*> items);
  // Gives up every item to the caller and leaves the model empty.
  std::vector<FileListItem*> TakeItems();
  FileListItem* ItemAt(int row) const;

 private:
  void DeleteItems();
  std::vector<FileListItem*> items_;
};
