/*
 * Offers the volumes found at opening in a list and hands the selected one to the requesting
 * window. The constructor fills the list once; OK goes through Report(), which either warns and
 * keeps the window open or posts a copy of the record and lets it close. Cancel closes without
 * sending anything.
 */
#include "app/ui/VolumeChooser.h"

#include <QPushButton>

#include "app/kit/Alert.h"
#include "app/ui/EditorView.h"
#include "app/ui/RecordListView.h"
#include "platform/AppDefs.h"
#include "settings/StringTable.h"
#include "store/DeviceDiscovery.h"

namespace {

constexpr uint32 kOK = '  OK';
constexpr uint32 kCancel = 'Cncl';

}  // namespace

VolumeChooser::VolumeChooser(BWindow* target, uint32 what)
    : BWindow(BRect(120, 80, 500, 320), LoadString(kTextVolumeChooser), B_TITLED_WINDOW,
              B_NOT_RESIZABLE | B_NOT_ZOOMABLE),
      target_(target != nullptr ? target->Target() : WindowTarget()),
      what_(what) {
  view_ = new EditorView(this, "VolumeChooser");
  list_ = new RecordListView(view_, BRect(10, 10, 370, 190), Target(), false);
  list_->setObjectName("list");
  MList<VolumeInformation*>* volumes = MakeQueryVolumeList();
  for (int32 i = 0; i < volumes->CountItems(); i++) list_->AddRecord(volumes->ItemAt(i));
  delete volumes;  // the records now belong to the list
  // With a row preselected, OK works at once. An empty list has no row to select, so OK then leads
  // to the alert in Report().
  if (list_->CountRecords() > 0) list_->setCurrentRow(0);
  view_->AddButton(BRect(200, 200, 270, 230), kTextCancel, kCancel);
  view_->AddButton(BRect(300, 200, 370, 230), kTextOk, kOK)->setDefault(true);
  // Its frame is not among the kept ones: it always opens where it is put.
}

void VolumeChooser::MessageReceived(BMessage* message) {
  switch (message->what) {
    case kOK:
      if (Report()) PostMessage(B_QUIT_REQUESTED);
      break;
    case kCancel:
      PostMessage(B_QUIT_REQUESTED);
      break;
    default:
      BWindow::MessageReceived(message);
      break;
  }
}

// Returns false only when no volume is chosen. A failed post still returns true, so the window
// closes in that case too.
bool VolumeChooser::Report() {
  std::vector<int> selected = list_->SelectedIndexes();
  auto volume =
      selected.empty() ? nullptr : dynamic_cast<VolumeInformation*>(list_->RecordAt(selected[0]));
  if (volume == nullptr) {
    (new BAlert("Error", LoadString(kTextMustChooseVolume), LoadString(kTextOk)))->Go();
    return false;
  }
  BMessage message(what_);
  // The list keeps its own record and the window is about to close, so the receiver gets a
  // separate copy.
  message.AddPointer("volume", new VolumeInformation(*volume));
  if (target_.PostMessage(&message) != B_OK) {
    // Nobody takes the copy over.
    void* copy = nullptr;
    if (message.FindPointer("volume", &copy) == B_OK) delete static_cast<VolumeInformation*>(copy);
  }
  return true;
}

bool VolumeChooser::QuitRequested() { return true; }
