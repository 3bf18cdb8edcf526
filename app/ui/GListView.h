// GListView: a list that tells its window whenever its selection changes,
// by posting 'SlCh' to it (the restore dialog's catalog list).
#pragma once

#include <QListWidget>

#include "app/kit/Window.h"

class GListView : public QListWidget {
 public:
  static constexpr uint32 kSelectionChanged = 'SlCh';

  GListView(QWidget* parent, const char* name, WindowTarget window);

 private:
  WindowTarget window_;
};
