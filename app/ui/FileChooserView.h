// FileChooserView: the file chooser's content: the multiple-selection list of
// an event's files (a list view over a FileListModel), or the same files as
// a folder tree, and OK and Cancel.
#pragma once

#include <QWidget>
#include <functional>

#include "platform/SupportDefs.h"

class FileListModel;
class FileTreeView;
class QListView;
class QPushButton;

class FileChooserView : public QWidget {
 public:
  FileChooserView(QWidget* parent, std::function<void(uint32)> sender);

  QListView* List() const { return list_; }
  FileListModel* Model() const { return model_; }
  QPushButton* OkButton() const { return ok_; }
  QPushButton* CancelButton() const { return cancel_; }
  // Beside the flat list: the files as a folder tree with check boxes and a
  // search field; the "Folders" button switches between the two.
  FileTreeView* TreeView() const { return treeView_; }
  QPushButton* FoldersButton() const { return folders_; }
  bool ShowsTree() const;
  void ShowTree(bool tree);

 private:
  QListView* list_;
  FileListModel* model_;
  QPushButton* ok_;
  QPushButton* cancel_;
  FileTreeView* treeView_;
  QPushButton* folders_;
};
