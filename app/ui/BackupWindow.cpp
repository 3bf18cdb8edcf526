/*
 * Runs the backup dialog: the view posts message codes, MessageReceived picks the handler, and the
 * handler updates both the window's state and the view. mediaType_ and location_ hold the chosen
 * medium, while the other entries are read from the controls when needed. While a stored catalog
 * is shown, dialogDescription_ keeps the user's own entries for the way back. OK either takes the
 * chosen catalog's name or first stores a new selector, medium and catalog under one name. It then
 * sends a job that refers to the catalog by name, and closes.
 */
#include "app/ui/BackupWindow.h"

#include <QCheckBox>
#include <QRadioButton>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/kit/Alert.h"
#include "app/kit/FilePanel.h"
#include "app/kit/GuiApplication.h"
#include "app/ui/BackupView.h"
#include "app/ui/DamagedDatabaseAlerts.h"
#include "app/ui/GTextView.h"
#include "jobs/BackupJob.h"
#include "jobs/BackupJobMessage.h"
#include "platform/AppDefs.h"
#include "platform/FindDirectory.h"
#include "platform/FsInfo.h"
#include "settings/StringTable.h"
#include "store/GCatalog.h"
#include "store/GDatabase.h"
#include "store/GMedia.h"
#include "store/RecordStore.h"
#include "store/SelectorListItem.h"

namespace {

// One sink shared by all backup windows, created on first use. It is returned by reference so that
// SetJobSink can replace it.
BackupWindow::job_sink& Sink() {
  static BackupWindow::job_sink sink;
  return sink;
}

// A sink that is set takes the job in place of the application. With neither of them the job is
// dropped with its pointer.
void SendJob(std::unique_ptr<BMessage> job) {
  if (Sink()) {
    Sink()(std::move(job));
  } else if (GuiApplication* app = GuiApplication::Current()) {
    app->PostToGui(std::move(job));
  }
}

void ShowError(TextId text) {
  (new BAlert("Error", LoadString(text), LoadString(kTextOk), nullptr, nullptr, B_WIDTH_AS_USUAL,
              B_INFO_ALERT))
      ->Go();
}

// Opens the database with create and stores the record under name; the
// first failing step's status. A damaged database is moved aside (and told)
// and a new one takes its place.
status_t StoreUnder(const char* database, const char* name, const BArchivable& record) {
  GDatabase store(database);
  status_t status = store.Open(GDatabase::kCreate);
  // The first Open moved the damaged file away, so a second one can create a fresh database. Any
  // other error is not tried again.
  if (status == B_DATABASE_MOVED_ASIDE) status = store.Open(GDatabase::kCreate);
  AlertDamagedDatabases();
  if (status != B_OK) return status;
  status = StoreRecord(store, name, record);
  // Closes even when storing failed. The storing error comes first; the closing status counts only
  // when the record itself went in.
  status_t closed = store.Close();
  return status != B_OK ? status : closed;
}

// The backup file of a new dialog: "backup" in the user's home folder.
BPath DefaultLocation() {
  BPath home;
  if (find_directory(B_USER_DIRECTORY, &home) != B_OK) return BPath("/boot/home/backup");
  home.Append("backup");
  return home;
}

std::string TextOf(GTextView* text) { return text->Text(); }

}  // namespace

void BackupWindow::SetJobSink(job_sink sink) { Sink() = std::move(sink); }

// The starting type matches the one the view's constructor shows. ShowLocation needs both view_
// and location_, so it comes after them.
BackupWindow::BackupWindow(BRect frame)
    : DialogWindow(frame, LoadString(kTextBackup), B_TITLED_WINDOW,
                   B_NOT_RESIZABLE | B_NOT_ZOOMABLE),
      mediaType_(GMedia::kFileMedia),
      location_(DefaultLocation()) {
  view_ = new BackupView(Widget(), "BackupView", this);
  view_->setGeometry(0, 0, Widget()->width(), Widget()->height());
  ShowLocation();
  RestoreFrame("BackupWindow");
}

BackupWindow::~BackupWindow() { ReleaseOnce(); }

void BackupWindow::MessageReceived(BMessage* message) {
  switch (message->what) {
    case 'Enbl':
      // Brings the entries back before the controls are enabled for editing.
      ShowDialogDescription();
      view_->EnableAllViews(true);
      break;
    case 'Dsbl':
      ShowStoredCatalog();
      view_->EnableAllViews(false);
      break;
    case 'FlMd':
      ChangeMediaType(GMedia::kFileMedia);
      break;
    case 'DvMd':
      ChangeMediaType(GMedia::kRemovableMedia);
      break;
    case 'TpMd':
      ChangeMediaType(GMedia::kTapeMedia);
      break;
    case 'MdLc':
      OpenSavePanel();
      break;
    case B_SAVE_REQUESTED:
      FileChosen(message);
      break;
    case B_CANCEL:
      // Drops the panel; the next 'MdLc' builds a new one.
      savePanel_.reset();
      break;
    case 'DvCh':
      DeviceChosen(message);
      break;
    case 'TpCh':
      TapeChosen(message);
      break;
    case '  OK':
      Ok();
      break;
    case 'Cncl':
      Close();
      break;
    default:
      BWindow::MessageReceived(message);
      break;
  }
}

// The values must stand in the order of Description's fields. Volumes are kept as row numbers,
// which hold because the view's list does not change once built.
BackupWindow::Description BackupWindow::TakeDescription() const {
  return {TextOf(view_->Name()),
          TextOf(view_->Predicate()),
          mediaType_,
          location_,
          view_->Compress()->isChecked(),
          view_->Verify()->isChecked(),
          view_->SelectedVolumeRows()};
}

void BackupWindow::ShowDescription(const Description& description) {
  view_->Name()->SetText(description.name.c_str());
  view_->Predicate()->SetText(description.predicate.c_str());
  // Set directly and not through ChangeMediaType, which would clear the location on a change of
  // type.
  mediaType_ = description.mediaType;
  location_ = description.location;
  view_->SetMediaType(mediaType_);
  // Qt ignores setChecked(false) on the marked button of an exclusive set. Going from file to
  // tape, the first call does nothing, and marking "Tape" then takes the mark off "File".
  view_->FileRadio()->setChecked(mediaType_ == GMedia::kFileMedia);
  view_->DeviceRadio()->setChecked(mediaType_ == GMedia::kRemovableMedia);
  view_->TapeRadio()->setChecked(mediaType_ == GMedia::kTapeMedia);
  view_->Compress()->setChecked(description.compress);
  view_->Verify()->setChecked(description.verify);
  view_->SelectVolumeRows(description.volumeRows);
  ShowLocation();
}

void BackupWindow::ShowStoredCatalog() {
  // Saved only on leaving "dialog". Going from one stored catalog to another must not overwrite
  // the user's entries with those of the first catalog.
  if (!dialogDescription_) dialogDescription_ = TakeDescription();
  std::string name = view_->ChosenCatalog().toStdString();
  std::unique_ptr<GCatalog> catalog(LoadRecord<GCatalog>(kCatalogsDatabase, name.c_str()));
  // A catalog that cannot be read shows its name over an empty description.
  Description shown{name, "", GMedia::kFileMedia, BPath(), false, false, {}};
  if (catalog) {
    // Volumes of the catalog that are not offered now have no row and so do not appear.
    shown.volumeRows = view_->RowsOf(catalog->volumes);
    shown.compress = catalog->useCompression;
    shown.verify = catalog->verifyAfterBackup;
    std::unique_ptr<SelectorListItem> selector(catalog->GetSelector());
    if (selector && selector->predicate != nullptr) shown.predicate = selector->predicate;
    std::unique_ptr<GMedia> media(catalog->GetMedia());
    if (media) {
      shown.mediaType = media->type;
      shown.location = media->location;
    }
  }
  ShowDescription(shown);
}

void BackupWindow::ShowDialogDescription() {
  // Nothing is saved when "dialog" is chosen while already marked; what the user has typed then
  // stays.
  if (!dialogDescription_) return;
  ShowDescription(*dialogDescription_);
  dialogDescription_.reset();
}

void BackupWindow::ChangeMediaType(long type) {
  // A click on the marked button comes through as well, and must not cost the user the location.
  if (type == mediaType_) return;
  mediaType_ = type;
  // A location belongs to its type: a file path names no device. Going from file to device and
  // back therefore ends with no location, not with the default one.
  location_.Unset();
  view_->SetMediaType(type);
  ShowLocation();
}

void BackupWindow::ShowLocation() {
  view_->SetLocationText(location_.InitCheck() == B_OK ? location_.Path() : nullptr);
}

void BackupWindow::OpenSavePanel() {
  // Built on first use and then reused, until a cancel or the window's release drops it.
  if (savePanel_ == nullptr) {
    savePanel_ = std::make_unique<BFilePanel>(B_SAVE_PANEL, BFilePanel::ToWindow(Target()), nullptr,
                                              B_FILE_NODE, false, nullptr, false, true);
  }
  savePanel_->Show();
}

void BackupWindow::FileChosen(BMessage* message) {
  entry_ref directory;
  const char* name = nullptr;
  if (message->FindRef("directory", &directory) != B_OK ||
      message->FindString("name", &name) != B_OK || name == nullptr || name[0] == '\0') {
    return;
  }
  BPath folder(&directory);
  if (folder.InitCheck() != B_OK) return;
  // The panel gives folder and name apart: "/boot/home" and "backup" become "/boot/home/backup".
  location_.SetTo(folder.Path(), name);
  ShowLocation();
  // Fills in only an empty name. A new dialog starts with "all files", so that stays unless the
  // user clears it.
  if (view_->Name()->Text().empty()) view_->Name()->SetText(name);
}

void BackupWindow::DeviceChosen(BMessage* message) {
  int32 device = 0;
  if (message->FindInt32("device", &device) != B_OK) return;
  fs_info info;
  // Asks again, since the device may have gone after the menu was built. On failure the old
  // location stays.
  if (fs_stat_dev(dev_t(device), &info) != B_OK) return;
  location_.SetTo(info.device_name);
  ShowLocation();
}

void BackupWindow::TapeChosen(BMessage* message) {
  const char* drive = nullptr;
  if (message->FindString("drive", &drive) != B_OK || drive == nullptr) return;
  location_.SetTo(drive);
  ShowLocation();
}

// Checks the entries and stores selector, medium and catalog in turn, each failure showing an
// alert and returning. The only sign of success is definedName_, which Ok tests.
void BackupWindow::GrabStuffFromDialog() {
  std::string name = TextOf(view_->Name());
  if (name.empty()) {
    ShowError(kTextMustEnterName);
    return;
  }
  std::string predicate = TextOf(view_->Predicate());
  if (predicate.empty()) {
    ShowError(kTextMustEnterPredicate);
    return;
  }
  SelectorListItem selector(strdup(name.c_str()), strdup(predicate.c_str()));
  if (StoreUnder(kSelectorsDatabase, name.c_str(), selector) != B_OK) {
    ShowError(kTextCatalogDatabasesError);
    return;
  }

  // No location is set after a change of medium until the user picks one.
  if (location_.InitCheck() != B_OK || location_.Path() == nullptr) {
    ShowError(kTextMustChooseLocation);
    return;
  }
  BPath location = location_;
  GMedia media(strdup(name.c_str()), location, mediaType_);
  media.mediaNumber = 0;
  media.startFresh = true;
  if (StoreUnder(kMediaDatabase, name.c_str(), media) != B_OK) {
    ShowError(kTextCatalogDatabasesError);
    return;
  }

  MList<VolumeInformation*>* volumes = view_->SelectedVolumes();
  if (volumes->CountItems() == 0) {
    // The list is empty, so there are no copies to free along with it.
    delete volumes;
    ShowError(kTextMustSelectVolume);
    return;
  }
  // Selector, medium and catalog were all given this one name, so it is passed for each of them.
  // The catalog comes last, when the two records it refers to are already stored.
  GCatalog catalog(strdup(name.c_str()), strdup(name.c_str()), strdup(name.c_str()), volumes);
  catalog.lastBackupTime = 0;
  catalog.useCompression = view_->Compress()->isChecked();
  catalog.verifyAfterBackup = view_->Verify()->isChecked();
  if (StoreUnder(kCatalogsDatabase, name.c_str(), catalog) != B_OK) {
    ShowError(kTextCatalogDatabasesError);
    return;
  }

  // Reached only when all three records are stored, so a name set here always has its catalog.
  free(definedName_);
  definedName_ = strdup(name.c_str());
}

// A full run replaces the earlier backups the catalog's medium holds: the
// user says so first. False: the dialog stays open.
bool BackupWindow::MayStartFresh(const std::string& catalog) {
  int32 earlier = BackupJob::EarlierBackups(catalog);
  if (earlier == 0) return true;
  std::string question = BackupJob::FreshStartQuestion(catalog, earlier);
  BAlert* alert = new BAlert(kFreshStartTitle, question.c_str(), LoadString(kTextCancel),
                             kStartFreshButton, nullptr, B_WARNING_ALERT);
  // Buttons count from 0, so 1 is the second one, kStartFreshButton; "Cancel" gives 0.
  return alert->Go() == 1;
}

void BackupWindow::Ok() {
  auto job = std::make_unique<BMessage>(kBackupJobMessage);
  if (!view_->DialogChosen()) {
    std::string catalog = view_->ChosenCatalog().toStdString();
    // Asks only when "reset" is checked. A refusal returns before anything is sent, and the unsent
    // job is freed with its pointer.
    if (view_->Reset()->isChecked() && !MayStartFresh(catalog)) return;
    job->AddString(kBackupJobCatalogField, catalog);
    job->AddBool(kBackupJobResetField, view_->Reset()->isChecked());
  } else {
    GrabStuffFromDialog();
    // Null means that a check or a store failed, so no job is sent and the dialog stays open for
    // another try.
    if (definedName_ == nullptr) {
      ShowError(kTextSelectCatalogFirst);
      return;
    }
    job->AddString(kBackupJobCatalogField, definedName_);
  }
  // The job carries a catalog name, not the entries, which is why the records had to be stored
  // before this point.
  SendJob(std::move(job));
  Close();
}

// Saves the frame under the same key the constructor restores it from. definedName_ goes back to
// null so that it cannot be freed twice.
void BackupWindow::ReleaseState() {
  SaveFrame("BackupWindow");
  savePanel_.reset();
  free(definedName_);
  definedName_ = nullptr;
}
