// The backup dialog: what it stores for a catalog described in it, in which
// order it refuses, and the job message it posts.
#include "app/ui/BackupWindow.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <cstring>
#include <filesystem>

#include "app/kit/FilePanel.h"
#include "app/kit/InterfaceDefs.h"
#include "app/ui/AlertRecorder_testutil.h"
#include "app/ui/BackupView.h"
#include "app/ui/EditorTest_testutil.h"
#include "app/ui/GTextView.h"
#include "app/ui/UiTest_testutil.h"
#include "app/ui/VeskWindow.h"
#include "jobs/BackupJobMessage.h"
#include "platform/FindDirectory.h"
#include "settings/GPreferences.h"
#include "settings/StringTable.h"
#include "store/DeviceDiscovery.h"
#include "store/GCatalog.h"
#include "store/GDatabase.h"
#include "store/GMedia.h"
#include "store/RecordStore.h"
#include "store/SelectorListItem.h"
#include "store/VolumeInformation.h"

namespace {

// Follows every refusal tested here: a refused description leaves DefinedCatalog() null, so OK has
// no catalog name to post and says so as a second alert.
const char* kNeedCatalog = "You must select a catalog before you can backup!";

// Gives each test bound stores and a job sink that collects what OK posts, so a posted job can be
// inspected without the application object receiving it.
class BackupDialogTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    BindStores();
    // The sink is static and captures this, so it outlives the fixture unless TearDown() clears
    // it; a later OK would then call into a destroyed object.
    BackupWindow::SetJobSink(
        [this](std::unique_ptr<BMessage> job) { jobs_.push_back(std::move(job)); });
  }
  void TearDown() override {
    BackupWindow::SetJobSink(nullptr);
    // A global that the language test sets to 1 and 2; left alone, it would move the controls in
    // whichever test runs next and break its geometry checks.
    languageFileUsed = 0;
    UiTest::TearDown();
  }

  // Events are pumped before returning so that tests start from a dialog that is already shown.
  // The pointer is not owned by the fixture, and after OK or Cancel it may only be compared, not
  // used.
  BackupWindow* Open() {
    BackupWindow* window = new BackupWindow(BRect(120, 30, 495, 440));
    window->Show();
    pump_events();
    return window;
  }
  // Compares addresses without touching the window, so it can be asked about a dialog that has
  // already closed.
  static bool WindowOpen(BWindow* window) {
    for (int32 i = 0; i < BWindow::CountWindows(); i++) {
      if (BWindow::WindowAt(i) == window) return true;
    }
    return false;
  }
  // Returns the keys in iteration order. A store that can't be opened gives the same empty list as
  // one without records, so tests can assert "nothing stored" even when the database was not
  // created.
  static std::vector<std::string> Keys(const char* database) {
    std::vector<std::string> keys;
    GDatabase store(database);
    if (store.Open(GDatabase::kReadOnly) != B_OK || store.Iter() != B_OK) return keys;
    char* key = nullptr;
    void* data = nullptr;
    long size = 0;
    while (store.Next(&key, &data, &size) == B_OK) {
      keys.push_back(key);
      // Next() hands over both buffers at each step, so they are freed here and the pointers
      // cleared before the following call.
      free(key);
      free(data);
      key = nullptr;
      data = nullptr;
    }
    return keys;
  }
  // Presses OK and waits until the dialog closed or its alerts were answered.
  std::vector<std::string> PressOk(BackupWindow* window, size_t alertsExpected) {
    // Has to exist before OK is posted, since it records and answers the alerts; without it the
    // dialog would wait for a user.
    AlertRecorder alerts;
    window->PostMessage('  OK');
    // With 0 alerts expected the sign of success is the closed window; otherwise it is the number
    // of alerts, because a refused dialog stays open and waiting for it to close would run into
    // the time limit.
    pump_events_until([&]() {
      return alertsExpected > 0 ? alerts.Alerts().size() >= alertsExpected : !WindowOpen(window);
    });
    // Lets the OK handler carry on after the last awaited alert, so that a surplus alert is
    // recorded as well and shows up in the caller's comparison.
    pump_events();
    for (const SeenAlert& alert : alerts.Alerts()) {
      EXPECT_EQ("Error", alert.title);
      EXPECT_EQ(QMessageBox::Information, alert.icon);
    }
    return alerts.Texts();
  }
  void ChooseCatalog(BackupWindow* window, int index) {
    QComboBox* menu = window->View()->CatalogMenu();
    menu->setCurrentIndex(index);
    // Qt emits activated() only for a user's choice, not for setCurrentIndex(), so the signal is
    // sent by hand to make the dialog react.
    emit menu->activated(index);
    pump_events();
  }
  static void AddStoredCatalog(const char* name) {
    // Stores a catalog that names the selector "all files" and a medium called like itself,
    // without volumes and without storing that medium. ASSERT_EQ leaves only this helper on
    // failure; the calling test runs on.
    ASSERT_EQ(B_OK, AddCatalogToDB(strdup(name), strdup("all files"), strdup(name), 0, true));
  }

  // Jobs in the order they were posted, owned here. A test that presses OK in several rounds must
  // clear the list or count on from the earlier jobs.
  std::vector<std::unique_ptr<BMessage>> jobs_;
};

TEST_F(BackupDialogTest, OpensInDialogModeWithItsDefaults) {
  AddStoredCatalog("Home");
  BackupWindow* window = Open();
  save_test_picture(window->Widget(), "backup_window");
  BackupView* view = window->View();
  EXPECT_EQ("Backup", window->Title());
  QComboBox* menu = view->CatalogMenu();
  // One stored catalog makes three entries: "dialog" at index 0 and the stored catalogs from index
  // 2 on. The other tests pass these indexes to ChooseCatalog().
  ASSERT_EQ(3, menu->count());
  EXPECT_EQ("dialog", menu->itemText(0).toStdString());
  EXPECT_EQ("Home", menu->itemText(2).toStdString());
  EXPECT_EQ("dialog", view->ChosenCatalog().toStdString());
  EXPECT_FALSE(view->Reset()->isEnabled());
  EXPECT_FALSE(view->Reset()->isChecked());
  EXPECT_EQ("name == *", view->Predicate()->Text());
  EXPECT_EQ("all files", view->Name()->Text());
  EXPECT_TRUE(view->FileRadio()->isChecked());
  EXPECT_TRUE(view->Compress()->isChecked());
  EXPECT_FALSE(view->Verify()->isChecked());
  EXPECT_EQ(GMedia::kFileMedia, window->MediaType());
  BPath home;
  ASSERT_EQ(B_OK, find_directory(B_USER_DIRECTORY, &home));
  EXPECT_EQ(std::string(home.Path()) + "/backup", view->Location()->text().toStdString());
  EXPECT_FALSE(view->LocationButton()->isHidden());
  EXPECT_TRUE(view->DeviceBar()->isHidden());
  EXPECT_TRUE(view->TapeBar()->isHidden());
  // QRect takes x, y, width and height, unlike BRect, which takes left, top, right and bottom.
  EXPECT_EQ(QRect(165, 25, 71, 21), view->LocationButton()->geometry());
  EXPECT_EQ(QRect(280, 370, 71, 31), view->OkButton()->geometry());
  EXPECT_TRUE(view->OkButton()->isDefault());
  // The volumes come from the machine running the test, so the preselected first row can only be
  // checked where there is one.
  if (view->Volumes()->count() > 0) {
    EXPECT_TRUE(view->Volumes()->item(0)->isSelected());
    EXPECT_EQ(1, view->Volumes()->selectedItems().size());
  }
}

TEST_F(BackupDialogTest, OkWithTheDefaultsStoresTheAllFilesRecordsAndPostsTheCatalog) {
  BackupWindow* window = Open();
  // Without a volume to select, OK would refuse the description and the dialog would not close.
  if (window->View()->Volumes()->count() == 0) GTEST_SKIP() << "no volume is offered here";
  // Read before OK is pressed, because the dialog and its list are gone afterwards.
  std::string firstVolume = window->View()->Volumes()->item(0)->text().toStdString();
  EXPECT_TRUE(PressOk(window, 0).empty());
  EXPECT_FALSE(WindowOpen(window));
  ASSERT_EQ(1u, jobs_.size());
  EXPECT_EQ(kBackupJobMessage, jobs_[0]->what);
  const char* catalogName = nullptr;
  ASSERT_EQ(B_OK, jobs_[0]->FindString(kBackupJobCatalogField, &catalogName));
  EXPECT_STREQ("all files", catalogName);
  // The reset field belongs to stored catalogs only. A catalog described in the dialog is new or
  // redefined, and its fresh records (startFresh set, lastBackupTime 0) carry that state instead.
  EXPECT_FALSE(jobs_[0]->HasBool(kBackupJobResetField));

  std::unique_ptr<SelectorListItem> selector(
      LoadRecord<SelectorListItem>(kSelectorsDatabase, "all files"));
  ASSERT_TRUE(selector);
  EXPECT_STREQ("name == *", selector->predicate);
  std::unique_ptr<GMedia> media(LoadRecord<GMedia>(kMediaDatabase, "all files"));
  ASSERT_TRUE(media);
  BPath home;
  find_directory(B_USER_DIRECTORY, &home);
  EXPECT_EQ(std::string(home.Path()) + "/backup", media->location.Path());
  EXPECT_EQ(GMedia::kFileMedia, media->type);
  EXPECT_EQ(0u, media->mediaNumber);
  EXPECT_TRUE(media->startFresh);
  std::unique_ptr<GCatalog> catalog(LoadRecord<GCatalog>(kCatalogsDatabase, "all files"));
  ASSERT_TRUE(catalog);
  EXPECT_STREQ("all files", catalog->selector);
  EXPECT_STREQ("all files", catalog->media);
  EXPECT_EQ(0, catalog->lastBackupTime);
  EXPECT_TRUE(catalog->useCompression);
  EXPECT_FALSE(catalog->verifyAfterBackup);
  ASSERT_EQ(1, catalog->volumes->CountItems());
  EXPECT_EQ(firstVolume, catalog->volumes->ItemAt(0)->name);
}

TEST_F(BackupDialogTest, RedefiningAStoredCatalogReplacesItsRecordsAndMakesItsNextRunFull) {
  AddStoredCatalog("Home");
  std::unique_ptr<GCatalog> old(LoadRecord<GCatalog>(kCatalogsDatabase, "Home"));
  // A time other than 0 is needed first; only then does the 0 read back after OK prove that
  // redefining the catalog reset it.
  SetCatalogBackupTime(old.get(), 12345);
  BackupWindow* window = Open();
  if (window->View()->Volumes()->count() == 0) GTEST_SKIP() << "no volume is offered here";
  window->View()->Name()->SetText("Home");
  window->View()->Predicate()->SetText("name == *.txt");
  window->View()->Verify()->setChecked(true);
  window->View()->Compress()->setChecked(false);
  // No alert is expected: redefining an existing name goes ahead without a question.
  EXPECT_TRUE(PressOk(window, 0).empty());
  std::unique_ptr<GCatalog> catalog(LoadRecord<GCatalog>(kCatalogsDatabase, "Home"));
  ASSERT_TRUE(catalog);
  EXPECT_EQ(0, catalog->lastBackupTime);
  EXPECT_STREQ("Home", catalog->selector);
  EXPECT_TRUE(catalog->verifyAfterBackup);
  EXPECT_FALSE(catalog->useCompression);
  std::unique_ptr<SelectorListItem> selector(
      LoadRecord<SelectorListItem>(kSelectorsDatabase, "Home"));
  ASSERT_TRUE(selector);
  EXPECT_STREQ("name == *.txt", selector->predicate);
  // Exactly one key shows that the old record was replaced under its name and no second one was
  // added.
  EXPECT_EQ(std::vector<std::string>{"Home"}, Keys(kCatalogsDatabase));
}

// Each refusal, in order, with the records it leaves stored.
TEST_F(BackupDialogTest, RefusalsComeInOrderAndKeepWhatWasStoredBefore) {
  // One way to spoil the default description, the alert it must cause, and which records were
  // already written by then. The dialog stores the selector, then the medium, then the catalog,
  // and stops at the first refusal.
  struct Case {
    const char* description;
    std::function<void(BackupWindow*)> spoil;
    const char* refusal;
    bool selectorStored;
    bool mediaStored;
  };
  const std::vector<Case> cases = {
      {"empty name",
       [](BackupWindow* w) {
         // Clears the predicate too. Both fields are now invalid, so seeing the name alert proves
         // that the name is checked first; the next two cases break a later check in the same way.
         w->View()->Name()->clear();
         w->View()->Predicate()->clear();
       },
       "You must enter something as a name", false, false},
      {"empty predicate",
       [](BackupWindow* w) {
         w->View()->Predicate()->clear();
         w->View()->Volumes()->clearSelection();
       },
       "You must enter something as a predicate", false, false},
      {"no location",
       [](BackupWindow* w) {
         // Switching the type from file to device drops the default location. Name and predicate
         // are still valid, so the selector is already stored when the missing location stops the
         // dialog.
         w->View()->DeviceRadio()->click();
         pump_events();
         w->View()->Volumes()->clearSelection();
       },
       "You must choose a location", true, false},
      {"no volume", [](BackupWindow* w) { w->View()->Volumes()->clearSelection(); },
       "You must select at least one volume", true, true},
  };
  int picture = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    // Each case needs empty stores, or records from the case before would spoil the stored checks.
    // The root is forgotten before its folder is removed, and the stores are bound anew after
    // that.
    GDatabase::ForgetRoot();
    std::filesystem::remove_all(SettingsFolder());
    BindStores();
    BackupWindow* window = Open();
    c.spoil(window);
    // Two alerts are awaited: the refusal itself, then the one about the missing catalog.
    std::vector<std::string> alerts = PressOk(window, 2);
    if (picture++ == 0) save_test_picture(window->Widget(), "backup_window_refused");
    EXPECT_EQ((std::vector<std::string>{c.refusal, kNeedCatalog}), alerts);
    EXPECT_TRUE(WindowOpen(window));
    EXPECT_TRUE(jobs_.empty());
    EXPECT_EQ(nullptr, window->DefinedCatalog());
    EXPECT_EQ(c.selectorStored, !Keys(kSelectorsDatabase).empty());
    EXPECT_EQ(c.mediaStored, !Keys(kMediaDatabase).empty());
    // The catalog record is written last, after the volume check, so none of the refusals leaves
    // one behind.
    EXPECT_TRUE(Keys(kCatalogsDatabase).empty());
    // The dialog keeps what was typed.
    if (c.selectorStored) {
      // Only the cases that got past the name and predicate checks are looked at; they left the
      // name box at its default.
      EXPECT_EQ("all files", window->View()->Name()->Text());
    }
    window->Quit();
    pump_events();
  }
}

TEST_F(BackupDialogTest, AStoredCatalogPostsItsNameWithTheFullBackupSwitch) {
  for (bool full : {true, false}) {
    SCOPED_TRACE(full ? "full" : "incremental");
    // Drops the job of the previous round, so that jobs_[0] is the one posted by this dialog.
    jobs_.clear();
    AddStoredCatalog("Home");
    AddStoredCatalog("Work");
    BackupWindow* window = Open();
    BackupView* view = window->View();
    // Index 3 is the second stored catalog: "Home" is at 2 and "Work" at 3.
    ChooseCatalog(window, 3);
    EXPECT_EQ("Work", view->ChosenCatalog().toStdString());
    EXPECT_TRUE(view->Reset()->isEnabled());
    EXPECT_FALSE(view->FileRadio()->isEnabled());
    EXPECT_FALSE(view->LocationButton()->isEnabled());
    EXPECT_FALSE(view->Compress()->isEnabled());
    EXPECT_TRUE(view->Name()->isReadOnly());
    EXPECT_TRUE(view->Predicate()->isReadOnly());
    // Read-only text fields keep showing their text but get a darker background, which the return
    // to dialog mode has to turn white again.
    EXPECT_EQ(ToQColor(tint_color(make_color(255, 255, 255), B_DARKEN_1_TINT)),
              view->Name()->palette().color(QPalette::Base));
    if (full) save_test_picture(window->Widget(), "backup_window_stored_catalog");
    view->Reset()->setChecked(full);
    // No question comes up even for the full run, since no earlier backups of Work are recorded.
    // With recorded ones OK asks first.
    EXPECT_TRUE(PressOk(window, 0).empty());
    ASSERT_EQ(1u, jobs_.size());
    const char* name = nullptr;
    ASSERT_EQ(B_OK, jobs_[0]->FindString(kBackupJobCatalogField, &name));
    EXPECT_STREQ("Work", name);
    // Starts as the opposite of the expected value, so a FindBool() that left it untouched would
    // fail the comparison below.
    bool reset = !full;
    ASSERT_EQ(B_OK, jobs_[0]->FindBool(kBackupJobResetField, &reset));
    EXPECT_EQ(full, reset);
    // Nothing was defined in the dialog.
    EXPECT_TRUE(Keys(kMediaDatabase).empty());
  }
}

TEST_F(BackupDialogTest, AStoredCatalogShowsItsOwnSettingsAndDialogGetsItsOwnBack) {
  ASSERT_EQ(B_OK, AddSelectorToDB(strdup("texts"), strdup("name == *.txt")));
  store_file_media("work disk", "/tmp/work.tbk");
  // The catalog holds the last volume the dialog offers; the dialog selects the first.
  BackupWindow* probe = Open();
  int offered = probe->View()->Volumes()->count();
  MList<VolumeInformation*>* volumes = new MList<VolumeInformation*>();
  if (offered > 0) {
    MList<VolumeInformation*>* all = MakeVolumeList(BFSVolsOnly);
    // Row n of the dialog is taken to be item n of this list only if both have the same length.
    // Otherwise the catalog stays without volumes and the row check further down is passed over.
    if (all->CountItems() == offered)
      volumes->AddItem(new VolumeInformation(*all->ItemAt(offered - 1)));
    // Frees the list with its items, which is why the catalog was given a copy of the volume.
    DeleteVolumeList(all);
  }
  probe->Quit();
  pump_events();
  GCatalog work(strdup("Work"), strdup("texts"), strdup("work disk"), volumes);
  work.useCompression = false;
  work.verifyAfterBackup = true;
  // The record is written directly because AddStoredCatalog() has no way to set the switches, the
  // selector or the volumes. It is closed again before the dialog opens the same database.
  GDatabase catalogs(kCatalogsDatabase);
  ASSERT_EQ(B_OK, catalogs.Open(GDatabase::kCreate));
  ASSERT_EQ(B_OK, StoreRecord(catalogs, "Work", work));
  ASSERT_EQ(B_OK, catalogs.Close());

  BackupWindow* window = Open();
  BackupView* view = window->View();
  // Text that exists only in the dialog. It has to be put aside when a stored catalog is chosen
  // and come back with "dialog".
  view->Name()->SetText("typed");
  ChooseCatalog(window, 2);
  ASSERT_EQ("Work", view->ChosenCatalog().toStdString());
  EXPECT_EQ("name == *.txt", view->Predicate()->Text());
  EXPECT_EQ("Work", view->Name()->Text());
  EXPECT_EQ("/tmp/work.tbk", view->Location()->text().toStdString());
  EXPECT_TRUE(view->FileRadio()->isChecked());
  EXPECT_TRUE(view->Verify()->isChecked());
  EXPECT_FALSE(view->Compress()->isChecked());
  // With three offered volumes the catalog holds row 2 while the dialog had row 0 selected, so the
  // selection must move to {2} here and back to {0} later. With a single volume both are row 0.
  if (volumes->CountItems() == 1) {
    EXPECT_EQ(std::vector<int>{offered - 1}, view->SelectedVolumeRows());
  }
  save_test_picture(window->Widget(), "backup_window_stored_settings");

  // Back in dialog mode, the one-off description is as the user left it.
  ChooseCatalog(window, 0);
  EXPECT_EQ("name == *", view->Predicate()->Text());
  EXPECT_EQ("typed", view->Name()->Text());
  EXPECT_FALSE(view->Verify()->isChecked());
  EXPECT_TRUE(view->Compress()->isChecked());
  BPath home;
  ASSERT_EQ(B_OK, find_directory(B_USER_DIRECTORY, &home));
  EXPECT_EQ(std::string(home.Path()) + "/backup", view->Location()->text().toStdString());
  // The label and the path are separate: the label is what the user sees, Location() is what the
  // medium record gets. Both must return, or OK would store the other catalog's file.
  EXPECT_EQ(std::string(home.Path()) + "/backup", window->Location().Path());
  if (offered > 0) {
    EXPECT_EQ(std::vector<int>{0}, view->SelectedVolumeRows());
  }
}

TEST_F(BackupDialogTest, ChoosingDialogAgainEnablesTheDescriptionAndDisablesReset) {
  AddStoredCatalog("Home");
  BackupWindow* window = Open();
  ChooseCatalog(window, 2);
  // A catalog without volumes shows none chosen.
  EXPECT_TRUE(window->View()->SelectedVolumeRows().empty());
  // Reset is switched on first, so going back to "dialog" has to disable a checkbox that is in
  // use.
  window->View()->Reset()->setChecked(true);
  ChooseCatalog(window, 0);
  if (window->View()->Volumes()->count() > 0) {
    // The stored catalog cleared the selection, so row 0 can only come from the description that
    // was kept aside.
    EXPECT_EQ(std::vector<int>{0}, window->View()->SelectedVolumeRows());
  }
  EXPECT_FALSE(window->View()->Reset()->isEnabled());
  EXPECT_TRUE(window->View()->FileRadio()->isEnabled());
  EXPECT_FALSE(window->View()->Name()->isReadOnly());
  EXPECT_EQ(QColor(255, 255, 255), window->View()->Name()->palette().color(QPalette::Base));
}

TEST_F(BackupDialogTest, SwitchingFromFileToDeviceClearsTheLocation) {
  BackupWindow* window = Open();
  BackupView* view = window->View();
  view->DeviceRadio()->click();
  pump_events();
  EXPECT_EQ(GMedia::kRemovableMedia, window->MediaType());
  // An unset BPath fails InitCheck(); this is the state in which OK refuses with "You must choose
  // a location".
  EXPECT_NE(B_OK, window->Location().InitCheck());
  EXPECT_EQ("None selected", view->Location()->text().toStdString());
  EXPECT_TRUE(view->LocationButton()->isHidden());
  EXPECT_FALSE(view->DeviceBar()->isHidden());
  EXPECT_EQ("Devices", view->DeviceMenu()->title().toStdString());
  save_test_picture(window->Widget(), "backup_window_device");
  // The later OK presses need a selected volume, as an empty selection is refused too.
  if (view->Volumes()->count() == 0) GTEST_SKIP() << "no volume is offered here";
  EXPECT_EQ((std::vector<std::string>{"You must choose a location", kNeedCatalog}),
            PressOk(window, 2));
  // Picking the same type again keeps a chosen location; a device fills it.
  QList<QAction*> devices = view->DeviceMenu()->actions();
  // What follows needs a device on this machine to pick from the menu.
  if (devices.isEmpty()) return;
  devices[0]->trigger();
  pump_events();
  std::string label = devices[0]->text().toStdString();
  std::string shown = view->Location()->text().toStdString();
  // The menu text may carry an addition in parentheses that is not part of the path: "/dev/sdb1
  // (Stick)" has " (" at position 9 and yields "/dev/sdb1". Without one, find() returns npos and
  // substr() keeps the whole text.
  EXPECT_EQ(label.substr(0, label.find(" (")), shown);
  // A click on the type that is already chosen must not count as a change, or it would clear the
  // device just picked.
  view->DeviceRadio()->click();
  pump_events();
  EXPECT_EQ(shown, view->Location()->text().toStdString());
  // The same dialog succeeds after its earlier refusal, because a refusal leaves it open with its
  // contents.
  EXPECT_TRUE(PressOk(window, 0).empty());
  std::unique_ptr<GMedia> media(LoadRecord<GMedia>(kMediaDatabase, "all files"));
  ASSERT_TRUE(media);
  EXPECT_EQ(GMedia::kRemovableMedia, media->type);
  EXPECT_EQ(shown, media->location.Path());
}

TEST_F(BackupDialogTest, TheTapeTypeListsTheDrivesThatWereFound) {
  BackupWindow* window = Open();
  BackupView* view = window->View();
  view->TapeRadio()->click();
  pump_events();
  EXPECT_EQ(GMedia::kTapeMedia, window->MediaType());
  EXPECT_FALSE(view->TapeBar()->isHidden());
  EXPECT_TRUE(view->DeviceBar()->isHidden());
  EXPECT_EQ("Tape Drives", view->TapeMenu()->title().toStdString());
  // The number of drives depends on the machine, so the menu is compared with a search of its own;
  // the list it returns is freed right after.
  MList<BString*>* drives = find_tape_drives();
  EXPECT_EQ(drives->CountItems(), view->TapeMenu()->actions().size());
  DeleteStringList(drives);
  // Sends what a choice in the tape menu would send, with the drive in the string field "drive",
  // so the test also works where no tape drive exists.
  BMessage chosen('TpCh');
  chosen.AddString("drive", "/dev/tape/scsi/0/1/0");
  window->PostMessage(&chosen);
  pump_events();
  EXPECT_EQ("/dev/tape/scsi/0/1/0", view->Location()->text().toStdString());
}

TEST_F(BackupDialogTest, TheSavePanelFillsAnEmptyNameAndLeavesATypedOneAlone) {
  struct Case {
    const char* typed;
    const char* expected;
  };
  // For an empty name the file's last path component is taken over, here "nightly.tbk" from the
  // full path; "Typed" stays as the user wrote it.
  for (const Case& c : {Case{"", "nightly.tbk"}, Case{"Typed", "Typed"}}) {
    SCOPED_TRACE(c.typed);
    BackupWindow* window = Open();
    window->View()->Name()->SetText(c.typed);
    window->PostMessage('MdLc');
    // The panel appears some time after the message, so it is awaited; ASSERT_TRUE stops the test
    // before a null panel is used.
    ASSERT_TRUE(pump_events_until([]() { return find_showing_panel() != nullptr; }));
    std::string chosen = configHome_ + "/nightly.tbk";
    find_showing_panel()->Deliver({chosen});
    pump_events();
    EXPECT_EQ(chosen, window->Location().Path());
    EXPECT_EQ(chosen, window->View()->Location()->text().toStdString());
    EXPECT_EQ(c.expected, window->View()->Name()->Text());
    // Cancelling the panel drops it; the location stays.
    window->PostMessage('MdLc');
    ASSERT_TRUE(pump_events_until([]() { return find_showing_panel() != nullptr; }));
    find_showing_panel()->DeliverCancel();
    pump_events();
    // A cancelled panel is released, and the location chosen earlier is not touched.
    EXPECT_EQ(nullptr, window->SavePanel());
    EXPECT_EQ(chosen, window->Location().Path());
    window->Quit();
    pump_events();
  }
}

TEST_F(BackupDialogTest, CancelClosesWithoutAJobAndTheFrameIsKept) {
  BackupWindow* window = Open();
  window->MoveTo(150, 60);
  // Taken after the move and before the cancel message, since the window can't be asked once it
  // has closed.
  BRect frame = window->Frame();
  window->PostMessage('Cncl');
  pump_events();
  EXPECT_FALSE(WindowOpen(window));
  EXPECT_TRUE(jobs_.empty());
  EXPECT_TRUE(Keys(kSelectorsDatabase).empty());
  BackupWindow* again = Open();
  // Open() passes the same fixed rectangle every time, so the moved frame can only come from the
  // one that was kept at closing.
  EXPECT_EQ(frame, again->Frame());
}

TEST_F(BackupDialogTest, TheFrenchAndJapaneseTablesMoveTheirControls) {
  // Must be set before the dialog is built, as the positions checked here are those it opens with.
  languageFileUsed = 1;
  BackupWindow* french = Open();
  // The French button covers x 160 to 240, where the default one covers 165 to 235: it grows by
  // five pixels on both sides for the longer text.
  EXPECT_EQ(QRect(160, 25, 81, 21), french->View()->LocationButton()->geometry());
  EXPECT_EQ(QRect(10, 15, 271, 16), french->View()->Compress()->geometry());
  EXPECT_EQ(QRect(10, 35, 211, 16), french->View()->Verify()->geometry());
  EXPECT_EQ(QRect(153, 27, 96, 21), french->View()->DeviceBar()->geometry());
  EXPECT_EQ(80, french->View()->CatalogMenu()->geometry().left());
  french->Quit();
  pump_events();
  languageFileUsed = 2;
  BackupWindow* japanese = Open();
  EXPECT_EQ(QRect(128, 18, 163, 18), japanese->View()->Predicate()->geometry());
  EXPECT_EQ(70, japanese->View()->CatalogMenu()->geometry().left());
}

TEST_F(BackupDialogTest, TheMainWindowsBackupButtonOpensTheDialog) {
  VeskWindow* main = new VeskWindow(BRect(100, 80, 550, 400));
  main->Show();
  main->PostMessage('iBkp');
  pump_events();
  BackupWindow* dialog = nullptr;
  for (int32 i = 0; i < BWindow::CountWindows(); i++) {
    // The main window is in the list as well, so the cast picks the dialog by type and does not
    // rely on its index.
    if (auto* found = dynamic_cast<BackupWindow*>(BWindow::WindowAt(i))) dialog = found;
  }
  ASSERT_NE(nullptr, dialog);
  EXPECT_EQ(BRect(120, 30, 495, 440), dialog->Frame());
}

}  // namespace

TEST_F(BackupDialogTest, AFullBackupOfACatalogWithBackupsAsksFirst) {
  AddStoredCatalog("Work");
  {
    // The catalog's events are kept in a database named after it, and each key stands for one
    // backup. Two keys therefore give the "2 earlier backups" in the question.
    GDatabase events("Work events.db");
    ASSERT_EQ(B_OK, events.Open(GDatabase::kCreate));
    for (const char* key : {"Work 1-2-2020:10:00:00.db", "Work 1-3-2020:10:00:00.db"})
      ASSERT_EQ(B_OK, events.WriteItem(key, "event", 5));
    ASSERT_EQ(B_OK, events.Close());
  }
  BackupWindow* window = Open();
  ChooseCatalog(window, 2);
  ASSERT_EQ("Work", window->View()->ChosenCatalog().toStdString());
  window->View()->Reset()->setChecked(true);
  const std::string question =
      "A full backup of Work starts its medium fresh. The medium holds 2 earlier backups of "
      "Work, which the new backup replaces once it has finished. Start the medium fresh?";

  // The answers and the number of jobs expected in total after each. "Cancel" comes first because
  // it leaves the dialog open for the second round, while the other answer closes it.
  struct Case {
    const char* answer;
    size_t jobs;
  } cases[] = {{"Cancel", 0}, {BackupWindow::kStartFreshButton, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    AlertRecorder alerts(c.jobs == 0 ? "backup_window_full_question" : "");
    alerts.Answer(c.answer);
    window->PostMessage('  OK');
    // After "Cancel" the expected count is 0, so the alert alone ends the wait; after the other
    // answer the job must have arrived as well.
    pump_events_until([&]() { return !alerts.Alerts().empty() && jobs_.size() >= c.jobs; });
    // Gives a job posted in spite of "Cancel" the time to arrive, so the count below would catch
    // it.
    pump_events();
    ASSERT_EQ(1u, alerts.Alerts().size());
    EXPECT_EQ(BackupWindow::kFreshStartTitle, alerts.Alerts()[0].title);
    EXPECT_EQ(question, alerts.Alerts()[0].text);
    EXPECT_EQ(QMessageBox::Warning, alerts.Alerts()[0].icon);
    ASSERT_EQ(c.jobs, jobs_.size());
  }
  bool reset = false;
  ASSERT_EQ(B_OK, jobs_[0]->FindBool(kBackupJobResetField, &reset));
  EXPECT_TRUE(reset);
  pump_events_until([&]() { return !WindowOpen(window); });
  EXPECT_FALSE(WindowOpen(window));
}
