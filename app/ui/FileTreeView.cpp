#include "app/ui/FileTreeView.h"

#include <QLineEdit>
#include <QSortFilterProxyModel>
#include <QTreeView>
#include <QVBoxLayout>

#include "app/ui/FileTreeModel.h"

FileTreeView::FileTreeView(QWidget* parent) : QWidget(parent) {
  model_ = new FileTreeModel(this);
  filter_ = new QSortFilterProxyModel(this);
  filter_->setSourceModel(model_);
  filter_->setRecursiveFilteringEnabled(true);
  filter_->setFilterCaseSensitivity(Qt::CaseInsensitive);
  search_ = new QLineEdit(this);
  search_->setObjectName("search");
  search_->setPlaceholderText("Search");
  search_->setClearButtonEnabled(true);
  tree_ = new QTreeView(this);
  tree_->setObjectName("tree");
  tree_->setModel(filter_);
  tree_->setHeaderHidden(true);
  tree_->setUniformRowHeights(true);  // a hundred thousand rows stay quick
  connect(search_, &QLineEdit::textChanged, filter_,
          [this](const QString& text) { filter_->setFilterFixedString(text); });
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(search_);
  layout->addWidget(tree_);
}
