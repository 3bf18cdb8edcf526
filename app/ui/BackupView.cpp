/*
 * Builds the backup dialog's controls and turns the user's clicks into messages for the window,
 * which makes the decisions. The constructor builds the boxes from top to bottom, then sets the
 * medium and the mode once every widget exists. Afterwards the window drives the view through its
 * setters and reads it back through its getters. The volume list on screen and volumeList_ run in
 * parallel, so one row number serves both.
 */
#include "app/ui/BackupView.h"

#include <QActionGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <cstdio>
#include <cstdlib>

#include "app/kit/InterfaceDefs.h"
#include "app/kit/ListItemDrawing.h"
#include "app/ui/BackupWindow.h"
#include "app/ui/GTextView.h"
#include "app/ui/PredicateHelp.h"
#include "app/ui/TabPage.h"
#include "platform/FsInfo.h"
#include "platform/String.h"
#include "settings/StringTable.h"
#include "store/DeviceDiscovery.h"
#include "store/GDatabase.h"
#include "store/GMedia.h"
#include "store/RecordStore.h"
#include "store/VolumeInformation.h"

namespace {

constexpr int kScrollBarWidth = 14;
constexpr float kMenuFieldRight = 148;  // the menu stops short of "reset"

// The frames below widen or shift for this language file, whose texts need other room.
bool French() { return languageFileUsed == 1; }

QGroupBox* MakeBox(QWidget* parent, TextId label, const BRect& frame) {
  QGroupBox* box = new QGroupBox(StringText(label), parent);
  box->setGeometry(ToQRect(frame));
  return box;
}

// The frames were laid out for a narrower face than the fonts here: a bold
// text that would not fit its frame is set a little smaller rather than cut.
void FitBoldText(QWidget* widget, const QString& text, int room) {
  // Starts at 14 and shrinks one pixel at a time. At 9 the loop ends even if the text is still too
  // wide, so a very long text can still be cut.
  QFont font = BoldFont(14);
  while (font.pixelSize() > 9 && QFontMetrics(font).horizontalAdvance(text) > room) {
    font.setPixelSize(font.pixelSize() - 1);
  }
  widget->setFont(font);
}

constexpr int kIndicatorRoom = 22;  // a check box's or radio button's mark and gap

// For a QLabel* this overload wins over the template below, as a non-template does on an equal
// match. A label has no indicator, so its text gets the full width.
QLabel* Bold(QLabel* label, const char* name, const BRect& frame) {
  label->setObjectName(name);
  label->setGeometry(ToQRect(frame));
  FitBoldText(label, label->text(), label->width());
  return label;
}

// For check boxes and radio buttons, whose mark takes part of the width: a button 100 pixels wide
// leaves 100 - 22 = 78 for its text.
template <typename T>
T* Bold(T* button, const char* name, const BRect& frame) {
  button->setObjectName(name);
  button->setGeometry(ToQRect(frame));
  FitBoldText(button, button->text(), button->width() - kIndicatorRoom);
  return button;
}

}  // namespace

// Runs while the window's own constructor is still busy, so it takes only the message target from
// window. The lambdas keep copies of that target, as the local one is gone when they run.
BackupView::BackupView(QWidget* parent, const char* name, BackupWindow* window)
    : QWidget(parent), volumeList_(nullptr) {
  setObjectName(name);
  setAutoFillBackground(true);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, ToQColor(ui_color(B_PANEL_BACKGROUND_COLOR)));
  setPalette(palette);
  setFont(PlainFont(12));
  WindowTarget target = window->Target();

  BuildCatalogMenu(target);
  reset_ = Bold(new QCheckBox(StringText(kTextPerformFullBackup), this), "reset",
                BRect(180, 12, 350, 28));
  reset_->setChecked(false);
  reset_->setEnabled(false);
  BuildSelectorBox();
  BuildMediaBox(target);
  BuildVolumesBox();
  BuildOptionsBox();

  Bold(new QLabel(StringText(kTextName), this), "NameLabel", BRect(30, 340, 75, 360));
  name_ = new GTextView(this, BRect(80, 340, 330, 360), "name");
  name_->SetText("all files");
  name_->document()->setDocumentMargin(3);
  name_->setTabChangesFocus(true);

  ok_ = new QPushButton(StringText(kTextOk), this);
  ok_->setObjectName("OK");
  ok_->setGeometry(ToQRect(BRect(280, 370, 350, 400)));
  ok_->setDefault(true);
  cancel_ = new QPushButton(StringText(kTextCancel), this);
  cancel_->setObjectName("Cancel");
  cancel_->setGeometry(ToQRect(BRect(180, 370, 250, 400)));
  // The code has two leading spaces to fill its four characters; the window's switch must spell it
  // the same way.
  connect(ok_, &QPushButton::clicked, this, [target]() { target.PostMessage('  OK'); });
  connect(cancel_, &QPushButton::clicked, this, [target]() { target.PostMessage('Cncl'); });

  // Needs the Build methods to have run, since it copies their pointers. reset_ stays out because
  // it is switched the opposite way, and the text views and menu bars because EnableAllViews
  // handles them itself.
  switched_ = {file_, device_, tape_, locationButton_, compress_, verify_};
  SetMediaType(GMedia::kFileMedia);
  EnableAllViews(true);
}

// The child widgets go with their Qt parent; the volume list is no QObject and has to be freed
// here.
BackupView::~BackupView() { DeleteVolumeList(volumeList_); }

// Puts "dialog" at index 0, a separator at 1 and the stored catalogs from 2 on. If the database
// cannot be opened, "dialog" is the only choice.
void BackupView::BuildCatalogMenu(WindowTarget window) {
  QWidget* field = new QWidget(this);
  field->setObjectName("Catalogs_Menu");
  field->setGeometry(ToQRect(BRect(30, 10, 220, 26)));
  int divider = French() ? 80 : 70;
  QLabel* label = new QLabel(StringText(kTextCatalogs), field);
  label->setGeometry(0, 0, divider, field->height());
  FitBoldText(label, label->text(), divider - 4);
  catalogMenu_ = new QComboBox(field);
  catalogMenu_->setObjectName("Catalog_menu");
  // The right edge counts as part of the field, hence the + 1: with a divider of 70 the width is
  // 148 - 70 + 1 = 79, in French 148 - 80 + 1 = 69.
  catalogMenu_->setGeometry(divider, 0, int(kMenuFieldRight) - divider + 1, field->height());
  catalogMenu_->addItem(StringText(kTextDialog));
  catalogMenu_->insertSeparator(1);
  GDatabase catalogs(kCatalogsDatabase);
  if (catalogs.Open(GDatabase::kReadOnly) == B_OK && catalogs.Iter() == B_OK) {
    char* key = nullptr;
    void* data = nullptr;
    long size = 0;
    while (catalogs.Next(&key, &data, &size) == B_OK) {
      if (key != nullptr) catalogMenu_->addItem(QString::fromUtf8(key));
      // Each Next hands over a key and a data block that are freed here. Both pointers go back to
      // null so that no pass sees those of the one before.
      free(key);
      free(data);
      key = nullptr;
      data = nullptr;
    }
    // Read-only: closing it has nothing to write out.
    (void)catalogs.Close();
  }
  catalogMenu_->setCurrentIndex(0);
  // activated comes only from the user's choice, so setCurrentIndex above posts nothing. It also
  // comes when the marked item is chosen again, so the window must cope with a repeated 'Enbl' or
  // 'Dsbl'.
  connect(catalogMenu_, &QComboBox::activated, this,
          [window](int index) { window.PostMessage(index == 0 ? 'Enbl' : 'Dsbl'); });
}

void BackupView::BuildSelectorBox() {
  QGroupBox* box = MakeBox(this, kTextSelector, BRect(30, 40, 330, 85));
  // Ends the label and starts the text field, so a wider label narrows the field: it runs from 80
  // to 290, or from 128 to 290.
  float right = languageFileUsed == 2 ? 128 : 80;
  Bold(new QLabel(StringText(kTextPredicate), box), "PredicateLabel", BRect(10, 18, right, 35));
  predicate_ = new GTextView(box, BRect(right, 18, 290, 35), "predicate");
  PredicateHelp::Attach(predicate_);
  predicate_->SetText("name == *");
  predicate_->document()->setDocumentMargin(2);
  predicate_->setTabChangesFocus(true);
}

// Sets mediaBox_ first, because the device and tape menu bars are created inside it. The three
// radio buttons share this parent, which makes Qt keep them exclusive.
void BackupView::BuildMediaBox(WindowTarget window) {
  QGroupBox* box = MakeBox(this, kTextMedia, BRect(30, 90, 330, 170));
  mediaBox_ = box;
  file_ = Bold(new QRadioButton(StringText(kTextFile), box), "File", BRect(10, 15, 130, 30));
  device_ = Bold(new QRadioButton(StringText(kTextDevice), box), "Device", BRect(10, 35, 150, 50));
  tape_ = Bold(new QRadioButton(StringText(kTextTape), box), "Tape", BRect(10, 55, 150, 70));
  file_->setChecked(true);
  // clicked, unlike toggled, stays silent on setChecked. The window can therefore mark a button
  // while showing a description without getting a medium change back, which would clear the
  // location.
  connect(file_, &QRadioButton::clicked, this, [window]() { window.PostMessage('FlMd'); });
  connect(device_, &QRadioButton::clicked, this, [window]() { window.PostMessage('DvMd'); });
  connect(tape_, &QRadioButton::clicked, this, [window]() { window.PostMessage('TpMd'); });

  location_ = new QLabel(box);
  location_->setObjectName("Location");
  location_->setAlignment(Qt::AlignCenter);
  location_->setGeometry(ToQRect(BRect(105, 50, 290, 70)));

  locationButton_ = new QPushButton(StringText(kTextLocation), box);
  locationButton_->setObjectName("LocationButton");
  locationButton_->setGeometry(
      ToQRect(French() ? BRect(160, 25, 240, 45) : BRect(165, 25, 235, 45)));
  connect(locationButton_, &QPushButton::clicked, this, [window]() { window.PostMessage('MdLc'); });
  BuildDeviceMenu(window);
  BuildTapeMenu(window);
}

// Lists the devices found now; the menu is not refilled later. Its bar takes the same place as the
// location button and the tape bar, and SetMediaType shows one of the three.
void BackupView::BuildDeviceMenu(WindowTarget window) {
  deviceBar_ = new QMenuBar(mediaBox_);
  deviceBar_->setObjectName("DevicesBar");
  deviceBar_->setGeometry(ToQRect(French() ? BRect(153, 27, 248, 47) : BRect(163, 27, 226, 47)));
  deviceMenu_ = deviceBar_->addMenu(StringText(kTextDevices));
  QActionGroup* radio = new QActionGroup(deviceMenu_);
  MList<long>* devices = find_devices();
  for (int32 i = 0; devices != nullptr && i < devices->CountItems(); i++) {
    long device = devices->ItemAt(i);
    fs_info info;
    // A device that cannot be queried has no names to show and gets no entry.
    if (fs_stat_dev(dev_t(device), &info) != B_OK) continue;
    // Room for two names plus " (", ")" and the closing zero, 2 + 1 + 1 = 4 bytes; snprintf cuts
    // anything longer.
    char label[2 * B_PATH_NAME_LENGTH + 4];
    snprintf(label, sizeof label, "%s (%s)", info.device_name, info.volume_name);
    QAction* action = deviceMenu_->addAction(QString::fromUtf8(label));
    action->setCheckable(true);
    // The group is exclusive by default, so choosing one device takes the mark off the other.
    radio->addAction(action);
    connect(action, &QAction::triggered, this, [window, device]() {
      // The field name and its int32 type must match what BackupWindow::DeviceChosen looks up.
      BMessage message('DvCh');
      message.AddInt32("device", int32(device));
      window.PostMessage(&message);
    });
  }
  // The items are plain numbers, so deleting the list is enough.
  delete devices;
}

void BackupView::BuildTapeMenu(WindowTarget window) {
  tapeBar_ = new QMenuBar(mediaBox_);
  tapeBar_->setObjectName("TapeDrivesBar");
  tapeBar_->setGeometry(ToQRect(French() ? BRect(153, 27, 268, 47) : BRect(163, 27, 246, 47)));
  tapeMenu_ = tapeBar_->addMenu(StringText(kTextTapeDrives));
  QActionGroup* radio = new QActionGroup(tapeMenu_);
  MList<BString*>* drives = find_tape_drives();
  for (int32 i = 0; drives != nullptr && i < drives->CountItems(); i++) {
    // A copy, because the lambda keeps it while the list and its strings are deleted at the end of
    // this method.
    std::string drive = drives->ItemAt(i)->String();
    QAction* action = tapeMenu_->addAction(QString::fromStdString(drive));
    action->setCheckable(true);
    radio->addAction(action);
    connect(action, &QAction::triggered, this, [window, drive]() {
      BMessage message('TpCh');
      message.AddString("drive", drive.c_str());
      window.PostMessage(&message);
    });
  }
  DeleteStringList(drives);
}

// Fills the list widget in the order of volumeList_, which stays as built here until the
// destructor.
void BackupView::BuildVolumesBox() {
  QGroupBox* box = MakeBox(this, kTextVolumes, BRect(30, 175, 330, 265));
  volumes_ = new QListWidget(box);
  volumes_->setObjectName("Volumes");
  volumes_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  volumes_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  volumes_->setItemDelegate(new RecordItemDelegate(volumes_));
  QRect frame = ToQRect(BRect(10, 20, 275, 80));
  // The scroll bar is always on and would take its width from the rows, so the frame grows by that
  // much.
  frame.setWidth(frame.width() + kScrollBarWidth);
  volumes_->setGeometry(frame);
  volumeList_ = MakeVolumeList(BFSVolsOnly);
  for (int32 i = 0; volumeList_ != nullptr && i < volumeList_->CountItems(); i++) {
    VolumeInformation* volume = volumeList_->ItemAt(i);
    // A volume without a name still gets a row, an empty one; skipping it would shift the later
    // rows against volumeList_.
    volumes_->addItem(QString::fromUtf8(volume->name != nullptr ? volume->name : ""));
  }
  if (volumes_->count() > 0) volumes_->item(0)->setSelected(true);
}

void BackupView::BuildOptionsBox() {
  QGroupBox* box = MakeBox(this, kTextOptions, BRect(30, 270, 330, 330));
  compress_ = Bold(new QCheckBox(StringText(kTextUseCompression), box), "Compress",
                   BRect(10, 15, French() ? 280 : 230, 30));
  compress_->setChecked(true);
  verify_ = Bold(new QCheckBox(StringText(kTextVerifyAfterBackup), box), "Verify",
                 BRect(10, 35, French() ? 220 : 160, 50));
  verify_->setChecked(false);
}

// Changes only what is visible; the radio buttons and the location are the caller's to update. A
// type that matches none of the three hides all three controls.
void BackupView::SetMediaType(long type) {
  shownType_ = type;
  locationButton_->setVisible(type == GMedia::kFileMedia);
  deviceBar_->setVisible(type == GMedia::kRemovableMedia);
  tapeBar_->setVisible(type == GMedia::kTapeMedia);
  // The label's frame overlaps that of the "Tape" button (x 105 to 150, y 55 to 70), so it is put
  // on top of its siblings.
  location_->raise();
}

// Null and the empty string both show the "none selected" text.
void BackupView::SetLocationText(const char* location) {
  location_->setText(location != nullptr && location[0] != '\0' ? QString::fromUtf8(location)
                                                                : StringText(kTextNoneSelected));
}

void BackupView::EnableAllViews(bool enable) {
  for (QWidget* widget : switched_) widget->setEnabled(enable);
  deviceBar_->setEnabled(enable);
  tapeBar_->setEnabled(enable);
  SetTextEditable(name_, enable);
  SetTextEditable(predicate_, enable);
  // Only the enabled state flips. A check mark set for a stored catalog survives the switch to
  // "dialog", where the window does not read it.
  reset_->setEnabled(!enable);
}

void BackupView::SetTextEditable(GTextView* text, bool editable) {
  text->setReadOnly(!editable);
  // Must follow setReadOnly, which sets interaction flags of its own and would leave read-only
  // text selectable by mouse.
  text->setTextInteractionFlags(editable ? Qt::TextEditorInteraction : Qt::NoTextInteraction);
  text->setFocusPolicy(editable ? Qt::StrongFocus : Qt::NoFocus);
  if (!editable) {
    // textCursor returns a copy, so clearing the selection shows only once the cursor is set back.
    QTextCursor cursor = text->textCursor();
    cursor.clearSelection();
    text->setTextCursor(cursor);
  }
  rgb_color white = make_color(255, 255, 255);
  QPalette palette = text->palette();
  palette.setColor(QPalette::Base, ToQColor(editable ? white : tint_color(white, B_DARKEN_1_TINT)));
  text->setPalette(palette);
}

// Goes by position, not by text, so a stored catalog with the same label as the first item is not
// mistaken for it.
bool BackupView::DialogChosen() const { return catalogMenu_->currentIndex() == 0; }

QString BackupView::ChosenCatalog() const { return catalogMenu_->currentText(); }

// Never returns null; with nothing selected the list is empty. The copies stay valid after the
// view and its volumeList_ are gone.
MList<VolumeInformation*>* BackupView::SelectedVolumes() const {
  MList<VolumeInformation*>* chosen = new MList<VolumeInformation*>();
  for (int i = 0; i < volumes_->count(); i++) {
    if (!volumes_->item(i)->isSelected()) continue;
    VolumeInformation* volume = volumeList_ != nullptr ? volumeList_->ItemAt(i) : nullptr;
    if (volume != nullptr) chosen->AddItem(new VolumeInformation(*volume));
  }
  return chosen;
}

std::vector<int> BackupView::SelectedVolumeRows() const {
  std::vector<int> rows;
  for (int i = 0; i < volumes_->count(); i++) {
    if (volumes_->item(i)->isSelected()) rows.push_back(i);
  }
  return rows;
}

void BackupView::SelectVolumeRows(const std::vector<int>& rows) {
  // Each setSelected below adds to the selection, so the old one has to go first.
  volumes_->clearSelection();
  for (int row : rows) {
    // Rows outside the list are passed over: with two volumes, {0, 5} selects row 0 only.
    if (row >= 0 && row < volumes_->count()) volumes_->item(row)->setSelected(true);
  }
}

// Matches by value, as the given volumes are other objects than the offered ones. With A, B, C
// offered and C, A given the result is {0, 2}: in row order, and without any volume that is not
// offered now.
std::vector<int> BackupView::RowsOf(const MList<VolumeInformation*>* volumes) const {
  std::vector<int> rows;
  if (volumes == nullptr || volumeList_ == nullptr) return rows;
  for (int i = 0; i < volumeList_->CountItems() && i < volumes_->count(); i++) {
    VolumeInformation* offered = volumeList_->ItemAt(i);
    for (int32 j = 0; offered != nullptr && j < volumes->CountItems(); j++) {
      VolumeInformation* chosen = volumes->ItemAt(j);
      if (chosen != nullptr && *chosen == *offered) {
        rows.push_back(i);
        // One match is enough; going on would list the row twice if the given volumes hold a
        // duplicate.
        break;
      }
    }
  }
  return rows;
}
