/*
 * Runs the volume copy dialog by messages: the view's buttons post them, a volume chooser answers
 * with the chosen volume, and Chosen keeps that volume and shows its name. Accept checks the two
 * choices, hands their mounted volumes to the copy starter and closes the window. The window owns
 * the chosen volumes until they are replaced or ReleaseState deletes them.
 */
#include "app/ui/DuplicateVolumeWind.h"

#include "app/kit/Alert.h"
#include "app/ui/DuplicateVolumeView.h"
#include "app/ui/RunDVWindow.h"
#include "app/ui/VolumeChooser.h"
#include "platform/AppDefs.h"
#include "platform/Volume.h"
#include "settings/StringTable.h"
#include "store/VolumeInformation.h"

namespace {

constexpr uint32 kChooseSource = 'DupS';
constexpr uint32 kChooseDestination = 'DupD';
constexpr uint32 kSourceChosen = 'VolS';
constexpr uint32 kDestinationChosen = 'VolD';
constexpr uint32 kToggleVerify = 'tVry';
constexpr uint32 kOK = '  OK';
constexpr uint32 kCancel = 'Cncl';

// The static is built on the first call, so a starter can be set before there is a window. An
// empty one makes Accept use OpenRunningCopy.
DuplicateVolumeWind::copy_starter& Starter() {
  static DuplicateVolumeWind::copy_starter starter;
  return starter;
}

void ShowError(TextId text, alert_type icon) {
  (new BAlert("Error", LoadString(text), LoadString(kTextOk), nullptr, nullptr, B_WIDTH_AS_USUAL,
              icon))
      ->Go();
}

void OpenRunningCopy(BVolume* source, BVolume* destination, bool verify,
                     const std::string& sourceName, const std::string& destinationName) {
  RunDVWindow* window = new RunDVWindow(BRect(80, 60, 380, 180), source, destination, verify,
                                        sourceName, destinationName);
  window->Show();
}

}  // namespace

void DuplicateVolumeWind::SetCopyStarter(copy_starter starter) { Starter() = std::move(starter); }

DuplicateVolumeWind::DuplicateVolumeWind(BRect frame)
    : DialogWindow(frame, LoadString(kTextCopyVolume), B_TITLED_WINDOW,
                   B_NOT_RESIZABLE | B_NOT_ZOOMABLE) {
  view_ = new DuplicateVolumeView(this, verify_);
  RestoreFrame("DuplicateVolumeWind");
}

// Called here because the virtual ReleaseState can only be reached while this class's part of the
// object still exists; from the base destructor it no longer could.
DuplicateVolumeWind::~DuplicateVolumeWind() { ReleaseOnce(); }

void DuplicateVolumeWind::MessageReceived(BMessage* message) {
  switch (message->what) {
    case kChooseSource:
      (new VolumeChooser(this, kSourceChosen))->Show();
      break;
    case kChooseDestination:
      (new VolumeChooser(this, kDestinationChosen))->Show();
      break;
    case kSourceChosen:
      Chosen(message, &source_);
      break;
    case kDestinationChosen:
      Chosen(message, &destination_);
      break;
    case kToggleVerify:
      // The message carries no state: flag and box agree because they start equal and each toggle
      // posts once.
      verify_ = !verify_;
      break;
    case kOK:
      Accept();
      break;
    case kCancel:
      Close();
      break;
    default:
      DialogWindow::MessageReceived(message);
      break;
  }
}

void DuplicateVolumeWind::Chosen(BMessage* message, VolumeInformation** choice) {
  void* pointer = nullptr;
  // A message without a volume leaves the earlier choice and its line as they were.
  if (message->FindPointer("volume", &pointer) != B_OK || pointer == nullptr) return;
  // The window owns the volume it gets, so the one it replaces has to be deleted here.
  delete *choice;
  *choice = static_cast<VolumeInformation*>(pointer);
  const char* name = (*choice)->name;
  if (choice == &source_) {
    view_->SetSourceName(name);
  } else {
    view_->SetDestinationName(name);
  }
}

void DuplicateVolumeWind::Accept() {
  // Must come before the comparison, which dereferences both pointers.
  if (source_ == nullptr || destination_ == nullptr) {
    ShowError(kTextChooseSourceAndDestination, B_INFO_ALERT);
    return;
  }
  if (*source_ == *destination_) {
    ShowError(kTextSameVolumes, B_STOP_ALERT);
    return;
  }
  // Whether the volumes are still mounted is the running copy's to find.
  BVolume* source = source_->Volume();
  BVolume* destination = destination_->Volume();
  // A std::string must not be built from a null pointer, so a volume without a name gives an empty
  // one.
  std::string sourceName = source_->name != nullptr ? source_->name : "";
  std::string destinationName = destination_->name != nullptr ? destination_->name : "";
  if (Starter()) {
    Starter()(source, destination, verify_, sourceName, destinationName);
  } else {
    OpenRunningCopy(source, destination, verify_, sourceName, destinationName);
  }
  Close();
}

void DuplicateVolumeWind::ReleaseState() {
  SaveFrame("DuplicateVolumeWind");
  delete source_;
  delete destination_;
  source_ = nullptr;
  destination_ = nullptr;
}
