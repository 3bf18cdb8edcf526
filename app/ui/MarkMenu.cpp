/*
 * Keeps the checkable actions of a popup menu in step with the button's label and posts the chosen
 * item's message. A click or Choose triggers the action, which leads to Chosen; that settles the
 * marks and then posts. Marks are stored only in the actions, so the lookups read them from the
 * menu each time.
 */
#include "app/ui/MarkMenu.h"

#include <QAction>
#include <QMenu>

#include "app/kit/InterfaceDefs.h"

MarkMenu::MarkMenu(QWidget* parent, BRect frame, const QString& title, bool radio,
                   WindowTarget window)
    : QPushButton(title, parent),
      menu_(new QMenu(this)),
      title_(title),
      radio_(radio),
      window_(window) {
  setGeometry(ToQRect(frame));
  setFont(PlainFont(12));
  setMenu(menu_);
}

QAction* MarkMenu::AddItem(const QString& label, const BMessage* message) {
  QAction* item = menu_->addAction(label);
  item->setCheckable(true);
  std::shared_ptr<BMessage> copy;
  // The handler shares ownership of this copy, so the caller may pass a message from its stack.
  if (message != nullptr) copy = std::make_shared<BMessage>(*message);
  connect(item, &QAction::triggered, this, [this, item, copy](bool) { Chosen(item, copy); });
  return item;
}

int MarkMenu::CountItems() const { return menu_->actions().size(); }

QAction* MarkMenu::ItemAt(int index) const {
  QList<QAction*> items = menu_->actions();
  return index >= 0 && index < items.size() ? items[index] : nullptr;
}

QAction* MarkMenu::FindItem(const QString& label) const {
  for (QAction* item : menu_->actions()) {
    if (item->text() == label) return item;
  }
  return nullptr;
}

QAction* MarkMenu::FindMarked() const {
  for (QAction* item : menu_->actions()) {
    if (item->isChecked()) return item;
  }
  return nullptr;
}

QString MarkMenu::MarkedLabel() const {
  QAction* marked = FindMarked();
  return marked != nullptr ? marked->text() : QString();
}

void MarkMenu::SetMarked(QAction* item, bool marked) {
  if (item == nullptr) return;
  // Marks are cleared first so that one remains. setChecked does not emit triggered, so nothing is
  // posted from here.
  if (radio_ && marked) {
    for (QAction* other : menu_->actions()) other->setChecked(false);
  }
  item->setChecked(marked);
  ShowLabel();
}

void MarkMenu::Choose(int index) {
  if (QAction* item = ItemAt(index)) item->trigger();
}

void MarkMenu::Chosen(QAction* item, std::shared_ptr<BMessage> message) {
  if (radio_) {
    // Choosing the item already marked makes Qt uncheck it; this marks it again.
    SetMarked(item, true);
  } else {
    // Qt toggled the mark already; the window decides about it.
    item->setChecked(!item->isChecked());
  }
  if (message != nullptr) window_.PostMessage(message.get());
}

void MarkMenu::ShowLabel() {
  QString marked = MarkedLabel();
  // A radio menu with no mark falls back to the title.
  setText(radio_ && !marked.isEmpty() ? marked : title_);
}
