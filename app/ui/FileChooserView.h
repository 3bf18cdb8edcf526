// FileChooserView: the file chooser's content: the multiple-selection list of
// an event's files (a list view over a FileListModel) and OK and Cancel.
#pragma once

#include <QWidget>
#include <functional>

#include "platform/SupportDefs.h"

class FileListModel;
class QListView;
class QPushButton;

class FileChooserView : public QWidget {
 public:
  FileChooserView(QWidget* parent, std::function<void(uint32)> sender);

  QListView* List() const { return list_; }
  FileListModel* Model() const { return model_; }
  QPushButton* OkButton() const { return ok_; }
  QPushButton* CancelButton() const { return cancel_; }

 private:
  QListView* list_;
  FileListModel* model_;
  QPushButton* ok_;
  QPushButton* cancel_;
};
