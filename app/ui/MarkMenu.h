// MarkMenu: a menu field: a button that pops up a menu whose items can be
// marked. In radio mode choosing an item marks it alone and the button shows
// the marked item's label; otherwise the button shows the menu's title and
// the marks are the window's to set. Choosing an item posts its message to
// the window.
#pragma once

#include <QPushButton>
#include <memory>

#include "app/kit/Window.h"
#include "platform/Message.h"
#include "platform/Rect.h"

class QAction;
class QMenu;

class MarkMenu : public QPushButton {
 public:
  MarkMenu(QWidget* parent, BRect frame, const QString& title, bool radio, WindowTarget window);

  // message may be null (nothing is posted then).
  QAction* AddItem(const QString& label, const BMessage* message);
  int CountItems() const;
  QAction* ItemAt(int index) const;
  QAction* FindItem(const QString& label) const;
  QAction* FindMarked() const;
  // The marked item's label, "" when none is marked.
  QString MarkedLabel() const;
  void SetMarked(QAction* item, bool marked);
  // Chooses the item as a click would (the tests use it).
  void Choose(int index);
  QMenu* Menu() const { return menu_; }

 private:
  void Chosen(QAction* item, std::shared_ptr<BMessage> message);
  void ShowLabel();

  QMenu* menu_;
  QString title_;
  bool radio_;
  WindowTarget window_;
};
