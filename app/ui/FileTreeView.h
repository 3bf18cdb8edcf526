// FileTreeView: an event's files as a folder tree with check boxes and a
// search field above it; the search keeps the entries whose name holds the
// text, with the folders above them. Beside each name are its size and
// modification time; a column's header sorts by it.
#pragma once

#include <QWidget>

class FileTreeModel;
class QLineEdit;
class QSortFilterProxyModel;
class QTreeView;

class FileTreeView : public QWidget {
 public:
  explicit FileTreeView(QWidget* parent);

  FileTreeModel* Model() const { return model_; }
  QLineEdit* Search() const { return search_; }
  QTreeView* Tree() const { return tree_; }
  QSortFilterProxyModel* Filter() const { return filter_; }

 private:
  FileTreeModel* model_;
  QSortFilterProxyModel* filter_;
  QLineEdit* search_;
  QTreeView* tree_;
};
