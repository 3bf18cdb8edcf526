// RestoreView: the restore dialog's content: the catalogs (a GListView), the
// selected catalog's backup events, the "Verify" and "All attributes" check
// boxes and the buttons Everything, Cancel and OK.
#pragma once

#include <QWidget>
#include <functional>

#include "app/kit/Window.h"

class GListView;
class QCheckBox;
class QListWidget;
class QPushButton;

class RestoreView : public QWidget {
 public:
  RestoreView(QWidget* parent, WindowTarget window);

  GListView* Catalogs() const { return catalogs_; }
  QListWidget* Events() const { return events_; }
  QCheckBox* Verify() const { return verify_; }
  // Restore the security.* and trusted.* attributes into the folder too.
  QCheckBox* AllAttributes() const { return allAttributes_; }
  QPushButton* EverythingButton() const { return everything_; }
  QPushButton* CancelButton() const { return cancel_; }
  QPushButton* OkButton() const { return ok_; }

 private:
  GListView* catalogs_;
  QListWidget* events_;
  QCheckBox* verify_;
  QCheckBox* allAttributes_;
  QPushButton* everything_;
  QPushButton* cancel_;
  QPushButton* ok_;
};
