/*
 * Builds the media form and keeps one location in step with the chosen media type. Radio buttons,
 * menus and the file panel all post messages to this window, and MessageReceived passes each to
 * ShowType or to the handler that ends in SetLocation. The type controls share the same area, so
 * ShowType makes just the matching one visible. CheckFields then judges the resulting type,
 * location and name.
 */
#include "app/ui/MediaEditor.h"

#include <QAction>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

#include "app/kit/FilePanel.h"
#include "app/kit/InterfaceDefs.h"
#include "app/ui/EditorView.h"
#include "app/ui/GTextView.h"
#include "app/ui/MarkMenu.h"
#include "app/ui/NSVFilter.h"
#include "app/ui/TabPage.h"
#include "platform/AppDefs.h"
#include "platform/FsInfo.h"
#include "settings/StringTable.h"
#include "store/DeviceDiscovery.h"
#include "store/GMedia.h"

namespace {

constexpr uint32 kFileType = 'FlMd';
constexpr uint32 kDeviceType = 'DvMd';
constexpr uint32 kTapeType = 'TpMd';
constexpr uint32 kNetworkType = 'NtMd';
constexpr uint32 kLocation = 'MdLc';
constexpr uint32 kDeviceChosen = 'DvCh';
constexpr uint32 kTapeChosen = 'TpCh';

}  // namespace

MediaEditor::MediaEditor(const char* className, TextId titleId, BWindow* list)
    : RecordEditWindow(BRect(120, 80, 500, 360), className, titleId, list, B_NOT_RESIZABLE),
      type_(GMedia::kFileMedia) {
  view_->AddLabel(BRect(10, 10, 90, 30), kTextName);
  name_ = new GTextView(view_, BRect(100, 10, 370, 30), "name");
  WindowTarget self = Target();
  // Makes one type button that posts its code on a user's click. The clicked signal is not emitted
  // by setChecked, so ShowType can check a button without posting a message back.
  auto addType = [&](BRect frame, TextId textId, uint32 what) {
    QRadioButton* button = new QRadioButton(StringText(textId), view_);
    button->setGeometry(ToQRect(frame));
    QObject::connect(button, &QRadioButton::clicked, button,
                     [self, what]() { self.PostMessage(what); });
    return button;
  };
  file_ = addType(BRect(10, 45, 90, 65), kTextFile, kFileType);
  device_ = addType(BRect(100, 45, 180, 65), kTextDevice, kDeviceType);
  tape_ = addType(BRect(190, 45, 270, 65), kTextTape, kTapeType);
  network_ = addType(BRect(280, 45, 370, 65), kTextNetwork, kNetworkType);
  network_->setEnabled(false);

  locationButton_ = view_->AddButton(BRect(10, 80, 110, 110), kTextLocation, kLocation);
  devices_ = new MarkMenu(view_, BRect(10, 80, 370, 105), StringText(kTextDevices), true, self);
  devices_->setObjectName("devices");
  // The returned list belongs to this constructor and is deleted after the loop. Its items are
  // device numbers, not pointers, so nothing else has to be freed.
  MList<long>* found = find_devices();
  for (int32 i = 0; i < found->CountItems(); i++) {
    fs_info info;
    // A device that cannot be queried has no names to show, so it gets no menu item.
    if (fs_stat_dev(dev_t(found->ItemAt(i)), &info) != B_OK) continue;
    // The item carries the device number, and DeviceChosen looks the path up again from it.
    // AddItem copies the message, so this local one may go out of scope.
    BMessage chosen(kDeviceChosen);
    chosen.AddInt32("device", int32(found->ItemAt(i)));
    devices_->AddItem(QString::asprintf("%s (%s)", info.device_name, info.volume_name), &chosen);
  }
  delete found;
  tapes_ = new MarkMenu(view_, BRect(10, 80, 370, 105), StringText(kTextTapeDrives), true, self);
  tapes_->setObjectName("tape drives");
  MList<BString*>* drives = find_tape_drives();
  for (int32 i = 0; i < drives->CountItems(); i++) {
    BMessage chosen(kTapeChosen);
    chosen.AddString("drive", drives->ItemAt(i)->String());
    tapes_->AddItem(QString::fromUtf8(drives->ItemAt(i)->String()), &chosen);
  }
  // Unlike the device list, this one holds pointers to strings. The menu items and messages were
  // given the text before the list is released.
  DeleteStringList(drives);
  serverLabel_ = view_->AddLabel(BRect(10, 80, 90, 100), kTextServer);
  server_ = new GTextView(view_, BRect(100, 80, 370, 100), "server");
  locationLine_ = view_->AddLabel(BRect(10, 120, 370, 140), kTextNoneSelected);
  locationLine_->setObjectName("location");
  // Has to come after all the controls are made, because ShowType shows, hides and clears them
  // through their pointers.
  ShowType(GMedia::kFileMedia, true);
  FinishLayout(BRect(190, 240, 260, 270), BRect(290, 240, 360, 270));
}

MediaEditor::~MediaEditor() = default;

void MediaEditor::MessageReceived(BMessage* message) {
  switch (message->what) {
    case kFileType:
      ShowType(GMedia::kFileMedia, true);
      break;
    case kDeviceType:
      ShowType(GMedia::kRemovableMedia, true);
      break;
    case kTapeType:
      ShowType(GMedia::kTapeMedia, true);
      break;
    case kNetworkType:
      ShowType(GMedia::kNetworkMedia, true);
      break;
    case kLocation:
      ChooseFile();
      break;
    case B_SAVE_REQUESTED:
      FileChosen(message);
      break;
    // Handled here with no action, so canceling the file panel leaves the location alone and does
    // not reach the base class.
    case B_CANCEL:
      break;
    case kDeviceChosen:
      DeviceChosen(message);
      break;
    case kTapeChosen:
      TapeChosen(message);
      break;
    default:
      RecordEditWindow::MessageReceived(message);
      break;
  }
}

// Maps a type to its radio button and gives null for an unknown type, which ShowType tolerates by
// checking none.
QRadioButton* MediaEditor::TypeButton(int32 type) const {
  switch (type) {
    case GMedia::kFileMedia:
      return file_;
    case GMedia::kRemovableMedia:
      return device_;
    case GMedia::kTapeMedia:
      return tape_;
    case GMedia::kNetworkMedia:
      return network_;
  }
  return nullptr;
}

std::string MediaEditor::ServerName() const { return server_->Text(); }

// Makes type the current one and shows its control. With clear set, the location and menu marks
// are dropped even if the type is unchanged, so clicking File again also forgets the chosen file.
// Without clear, an existing location stays.
void MediaEditor::ShowType(int32 type, bool clear) {
  type_ = type;
  if (QRadioButton* button = TypeButton(type)) button->setChecked(true);
  locationButton_->setVisible(type == GMedia::kFileMedia);
  devices_->setVisible(type == GMedia::kRemovableMedia);
  tapes_->setVisible(type == GMedia::kTapeMedia);
  bool network = type == GMedia::kNetworkMedia;
  serverLabel_->setVisible(network);
  server_->setVisible(network);
  locationLine_->setVisible(!network);
  // Tab goes between the name and the server only while the server shows.
  delete nameToServer_;
  delete serverToName_;
  nameToServer_ = serverToName_ = nullptr;
  if (network) {
    nameToServer_ = new NSVFilter(server_, name_);
    name_->installEventFilter(nameToServer_);
    serverToName_ = new NSVFilter(name_, server_);
    server_->installEventFilter(serverToName_);
  }
  if (clear) {
    location_.Unset();
    // Unmarking also makes the menu button show its title again in place of the old choice.
    if (QAction* marked = devices_->FindMarked()) devices_->SetMarked(marked, false);
    if (QAction* marked = tapes_->FindMarked()) tapes_->SetMarked(marked, false);
    locationLine_->setText(StringText(kTextNoneSelected));
  }
}

// Sets the path and the visible line together, so the two agree; a path that cannot be set shows
// the "none selected" text.
void MediaEditor::SetLocation(const char* path) {
  location_.SetTo(path);
  locationLine_->setText(location_.InitCheck() == B_OK ? QString::fromUtf8(location_.Path())
                                                       : StringText(kTextNoneSelected));
}

void MediaEditor::ChooseFile() {
  // The panel is created on first use and then kept, so later calls show the same one again. It
  // reports back to this window with B_SAVE_REQUESTED.
  if (panel_ == nullptr) {
    panel_ = std::make_unique<BFilePanel>(B_SAVE_PANEL, BFilePanel::ToWindow(Target()));
  }
  panel_->Show();
}

// Joins the panel's folder and file name into one path. If a field is missing or the path cannot
// be formed, the earlier location stays as it was.
void MediaEditor::FileChosen(BMessage* message) {
  entry_ref folder;
  const char* leaf = nullptr;
  if (message->FindRef("directory", &folder) != B_OK ||
      message->FindString("name", &leaf) != B_OK) {
    return;
  }
  BPath path(&folder);
  if (path.InitCheck() != B_OK || path.Append(leaf) != B_OK) return;
  SetLocation(path.Path());
  // The file name serves as a default only; a name already entered is not replaced.
  if (name_->Text().empty()) name_->SetText(leaf);
}

void MediaEditor::DeviceChosen(BMessage* message) {
  int32 device = 0;
  fs_info info;
  // The device is queried again because its volume may have been unmounted since the menu was
  // filled. On failure the location is left unchanged.
  if (message->FindInt32("device", &device) != B_OK || fs_stat_dev(dev_t(device), &info) != B_OK) {
    return;
  }
  SetLocation(info.device_name);
}

void MediaEditor::TapeChosen(BMessage* message) {
  const char* drive = nullptr;
  if (message->FindString("drive", &drive) == B_OK) SetLocation(drive);
}

// Checks the location before the name and stops at the first failure, so one error is shown at a
// time. Network media skip the location check, as their control is the server field.
bool MediaEditor::CheckFields() {
  if (type_ != GMedia::kNetworkMedia && location_.InitCheck() != B_OK) {
    ShowError(kTextMustChooseLocation);
    return false;
  }
  if (name_->Text().empty()) {
    ShowError(kTextMustEnterName);
    return false;
  }
  return true;
}
