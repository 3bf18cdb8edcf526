/*
 * Moves the focus from one text view to another when Tab is pressed there.
 */
#include "app/ui/NSVFilter.h"

#include <QKeyEvent>

#include "app/ui/GTextView.h"

NSVFilter::NSVFilter(GTextView* next, QObject* parent) : QObject(parent), next_(next) {}

void NSVFilter::Link(GTextView* from, GTextView* next) {
  from->installEventFilter(new NSVFilter(next, from));
}

bool NSVFilter::eventFilter(QObject*, QEvent* event) {
  if (event->type() != QEvent::KeyPress) return false;
  int key = static_cast<QKeyEvent*>(event)->key();
  // Qt reports Shift+Tab as Key_Backtab, so both keys lead to the same view.
  if (key != Qt::Key_Tab && key != Qt::Key_Backtab) return false;
  // The QPointer turns null when that view is destroyed; the key is swallowed even then.
  if (next_ != nullptr) next_->MakeFocus(true);
  return true;
}
