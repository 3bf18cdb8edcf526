/*
 * Turns Qt's selection signal into a message posted to the window given at construction.
 */
#include "app/ui/GListView.h"

GListView::GListView(QWidget* parent, const char* name, WindowTarget window)
    : QListWidget(parent), window_(window) {
  setObjectName(name);
  connect(this, &QListWidget::itemSelectionChanged, this,
          [this]() { window_.PostMessage(kSelectionChanged); });
}
