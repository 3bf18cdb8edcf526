/*
 * Puts a search field above a tree view and runs the file tree through a filtering and sorting
 * proxy. Checks pass through the proxy to the FileTreeModel, while filtering and sorting change
 * just what is displayed. Indexes from the tree view therefore belong to the proxy and must be
 * mapped before use with the source model.
 */
#include "app/ui/FileTreeView.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QSortFilterProxyModel>
#include <QTreeView>
#include <QVBoxLayout>

#include "app/ui/FileTreeModel.h"

FileTreeView::FileTreeView(QWidget* parent) : QWidget(parent) {
  model_ = new FileTreeModel(this);
  filter_ = new QSortFilterProxyModel(this);
  filter_->setSourceModel(model_);
  // Keeps a folder visible when something below it matches, as a deep match could not be reached
  // otherwise.
  filter_->setRecursiveFilteringEnabled(true);
  filter_->setFilterCaseSensitivity(Qt::CaseInsensitive);
  // Compares sizes and times as numbers instead of by their displayed text.
  filter_->setSortRole(FileTreeModel::kSortRole);
  search_ = new QLineEdit(this);
  search_->setObjectName("search");
  search_->setPlaceholderText("Search");
  search_->setClearButtonEnabled(true);
  tree_ = new QTreeView(this);
  tree_->setObjectName("tree");
  tree_->setModel(filter_);
  tree_->setUniformRowHeights(true);  // a hundred thousand rows stay quick
  // Fixed widths: sizing columns to their contents would measure every row.
  QHeaderView* header = tree_->header();
  header->setStretchLastSection(false);
  header->setSectionResizeMode(FileTreeModel::kNameColumn, QHeaderView::Stretch);
  header->setSectionResizeMode(FileTreeModel::kSizeColumn, QHeaderView::Interactive);
  header->setSectionResizeMode(FileTreeModel::kModifiedColumn, QHeaderView::Interactive);
  tree_->setColumnWidth(FileTreeModel::kSizeColumn, 70);
  tree_->setColumnWidth(FileTreeModel::kModifiedColumn, 140);
  // Sorted by a column once its header is clicked; the list's order till then.
  header->setSortIndicator(-1, Qt::AscendingOrder);
  // Enabling sorting sorts at once by the header's current indicator, so the indicator has to be
  // cleared beforehand.
  tree_->setSortingEnabled(true);
  // The text is matched literally, so characters such as * or . have no special meaning; an empty
  // field shows every row again.
  connect(search_, &QLineEdit::textChanged, filter_,
          [this](const QString& text) { filter_->setFilterFixedString(text); });
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(search_);
  layout->addWidget(tree_);
}
