/*
 * Lays out the tape buttons, the drive menu and the status line, and holds no operation logic. The
 * menu is filled once at construction; afterwards the owning window reads ChosenDrive and switches
 * the controls with ShowRunning.
 */
#include "app/ui/TapeOpsView.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>

#include "app/kit/InterfaceDefs.h"
#include "app/ui/TabPage.h"
#include "platform/Drivers.h"
#include "settings/StringTable.h"
#include "store/DeviceDiscovery.h"

namespace {

constexpr uint32 kErase = 'Erse';
constexpr uint32 kRetension = 'Rten';

}  // namespace

TapeOpsView::TapeOpsView(BWindow* window) : EditorView(window, "TapeOpsView") {
  erase_ = AddButton(BRect(40, 15, 140, 45), kTextErase, kErase);
  AddLabel(BRect(160, 10, 400, 40), kTextEraseTape, true, 14);
  rewind_ = AddButton(BRect(40, 55, 140, 85), kTextRewind, kTapeRewind);
  AddLabel(BRect(160, 50, 400, 80), kTextRewindTape, true, 14);
  retension_ = AddButton(BRect(40, 95, 140, 125), kTextRetension, kRetension);
  AddLabel(BRect(160, 90, 400, 120), kTextRetensionTape, true, 14);

  QWidget* field = new QWidget(this);
  field->setObjectName("Drive");
  field->setGeometry(ToQRect(BRect(40, 145, 250, 161)));
  // Language 1 gets a label 10 pixels wider, and the menu gives up that space.
  int divider = languageFileUsed == 1 ? 60 : 50;
  QLabel* label = new QLabel(StringText(kTextDrive), field);
  label->setGeometry(0, 0, divider, field->height());
  drives_ = new QComboBox(field);
  drives_->setObjectName("Drives");
  drives_->setGeometry(divider, 0, field->width() - divider, field->height());
  // The drives found when the window is made, in the order found.
  MList<BString*>* found = find_tape_drives();
  // The caller owns the list and its strings. A null list counts as no drives, and each string is
  // freed once Qt has its own copy.
  for (int32 i = 0; found != nullptr && i < found->CountItems(); i++) {
    BString* path = found->ItemAt(i);
    drives_->addItem(QString::fromUtf8(path->String()));
    delete path;
  }
  delete found;
  if (drives_->count() > 0) drives_->setCurrentIndex(0);

  status_ = AddLabel(BRect(40, 127, 290, 143), kTextNoneSelected, false, 11);
  status_->setObjectName("Status");
  // Clears the text the label was created with, so the line starts out blank.
  status_->setText(QString());
}

std::string TapeOpsView::ChosenDrive() const {
  // The index is -1 when the menu has no entries.
  if (drives_->currentIndex() < 0) return "";
  return drives_->currentText().toStdString();
}

void TapeOpsView::ShowRunning(const QString& text) {
  // The text doubles as the state: any non-empty text locks the buttons and the menu, and an empty
  // one unlocks them.
  bool running = !text.isEmpty();
  for (QPushButton* button : {erase_, rewind_, retension_}) button->setEnabled(!running);
  drives_->setEnabled(!running);
  status_->setText(text);
}
