// The restore dialog over real backups: catalogs and events as they were
// stored, the file chooser, the folder panel and what reaches the running
// restore.
#include "app/ui/RestoreWindow.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <QCheckBox>
#include <QFileDialog>
#include <QLabel>
#include <QListView>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <cstring>
#include <filesystem>

#include <QTreeView>
#include "app/kit/FilePanel.h"
#include "app/kit/KitTest_testutil.h"
#include "app/ui/AlertRecorder_testutil.h"
#include "app/ui/FileChooser.h"
#include "app/ui/FileChooserView.h"
#include "app/ui/FileListModel.h"
#include "app/ui/FileTree.h"
#include "app/ui/FileTreeModel.h"
#include "app/ui/FileTreeView.h"
#include "app/ui/GListView.h"
#include "app/ui/RestoreView.h"
#include "app/ui/RunRestoreWindow.h"
#include "app/ui/SettingsFrameStore.h"
#include "app/ui/SortingWindow.h"
#include "app/ui/UiTest_testutil.h"
#include "app/ui/VeskWindow.h"
#include "jobs/JobTestSupport_testutil.h"
#include "platform/Entry.h"
#include "platform/Path.h"
#include "settings/GPreferences.h"
#include "store/DatabaseNames.h"
#include "store/FileListItem.h"
#include "store/GBackupEvent.h"
#include "store/GDatabase.h"
#include "store/UnfinishedEvents.h"

namespace {

// What reached the running restore.
struct StartedRestore {
  bool started = false;
  std::vector<std::string> paths;
  // Medium number and offset of each item, at the same index as its path above.
  std::vector<std::pair<uint32, int64>> positions;
  std::string folder;
  std::string catalog;
  GFileEntry event;
  bool verify = false;
  bool allAttributes = false;
};

// Runs the dialog against databases and media made by real backup runs. By default a recording
// starter stands in for the restore, so a test can check what was handed over; tests that want
// files written back set the starter to nullptr.
class RestoreDialogTest : public JobFixture {
 protected:
  void SetUp() override {
    JobFixture::SetUp();
    BPath folder(SettingsFolder().c_str());
    // Needs JobFixture::SetUp to have run, and points the preferences at the test's settings
    // folder.
    gWindSettings.Init(folder);
    // Window frames go to this fixture's own store, so a test can open a window again and find its
    // saved frame.
    set_window_frame_store(&frames_);
    RestoreWindow::SetRestoreStarter(
        [this](std::vector<FileListItem*> items, const entry_ref* folder, char* catalog,
               const GFileEntry& event, bool verify, bool allAttributes) {
          started_.started = true;
          for (FileListItem* item : items) {
            started_.paths.push_back(item->path);
            started_.positions.emplace_back(item->mediaNumber, item->offset);
            // The starter takes the items over, so their paths are copied out first and the items
            // deleted here.
            delete item;
          }
          started_.folder = BPath(folder).Path();
          started_.catalog = catalog;
          // The name comes from strdup in the dialog, hence free and not delete.
          free(catalog);
          started_.event = event;
          started_.verify = verify;
          started_.allAttributes = allAttributes;
        });
  }
  void TearDown() override {
    // Windows close first, because a closing dialog saves its frame and the store must still be in
    // place.
    close_all_windows();
    // The starter lives in a static and captures this fixture, so it must not outlast it.
    RestoreWindow::SetRestoreStarter(nullptr);
    set_window_frame_store(nullptr);
    JobFixture::TearDown();
  }

  // Two runs of "Home" (full, then incremental with one new file), none of
  // "Work".
  void BackUpHomeTwice() {
    // Returns void because the ASSERT macros leave the function with a plain return. Afterwards
    // events_[0] is the full run without dir/c.txt, and events_[1] is the later run.
    WriteFile("a.txt", "alpha");
    MakeDirectory("dir");
    WriteFile("dir/b.txt", "beta");
    AddTreeCatalog("Home");
    AddTreeCatalog("Work");
    ASSERT_EQ(Job::Outcome::kCompleted, RunBackup("Home").outcome);
    WriteFile("dir/c.txt", "gamma");
    // The second run's file list is named by its own second.
    time_t first = time(nullptr);
    while (time(nullptr) == first) usleep(20000);
    // This run starts in a later second than the first one ended, so the two file lists get
    // different names.
    ASSERT_EQ(Job::Outcome::kCompleted, RunBackup("Home").outcome);
    events_ = Events("Home");
    ASSERT_EQ(2u, events_.size());
  }

  // Returns the stored event as the dialog would read it. It has a return value, so it can use
  // only EXPECT, and on a failure it goes on to return what it has.
  GBackupEvent ReadEvent(const char* catalog, const std::string& name) {
    char eventsName[256];
    MakeEventsName(eventsName, catalog);
    GDatabase database(eventsName);
    GBackupEvent event;
    EXPECT_EQ(B_OK, database.Open(GDatabase::kReadOnly));
    void* data = nullptr;
    long size = 0;
    EXPECT_EQ(B_OK, database.ReadItem(name.c_str(), &data, &size));
    EXPECT_EQ(B_OK, GBackupEvent::Unflatten(data, size_t(size), &event));
    free(data);
    return event;
  }

  // The window is not deleted here: a test closes it by message, or TearDown closes it. The
  // constructor has already listed the first catalog's events when this returns.
  RestoreWindow* Open() {
    RestoreWindow* window = new RestoreWindow(BRect(120, 80, 420, 380));
    window->Show();
    pump_events();
    return window;
  }

  static FileChooser* OpenChooser() {
    // Searches the application's windows, since the dialog keeps no pointer to the chooser it
    // opens.
    for (int32 i = 0; i < BWindow::CountWindows(); i++) {
      if (auto* chooser = dynamic_cast<FileChooser*>(BWindow::WindowAt(i))) return chooser;
    }
    return nullptr;
  }
  static bool WindowOpen(BWindow* window) {
    for (int32 i = 0; i < BWindow::CountWindows(); i++) {
      // Compares addresses without following the pointer, so a test may ask about a window that
      // has already closed.
      if (BWindow::WindowAt(i) == window) return true;
    }
    return false;
  }
  static std::vector<std::string> Texts(QListWidget* list) {
    std::vector<std::string> texts;
    // These are the shown texts in row order, including an ending such as "  (cancelled)", and not
    // the plain names kept in the item data.
    for (int i = 0; i < list->count(); i++) texts.push_back(list->item(i)->text().toStdString());
    return texts;
  }
  std::string MakeFolder(const char* leaf) {
    std::string folder = Temp() + "/" + leaf;
    std::filesystem::create_directory(folder);
    return folder;
  }

  SettingsFrameStore frames_;
  StartedRestore started_;
  std::vector<std::string> events_;
};

TEST_F(RestoreDialogTest, OpensOnTheFirstCatalogWithItsLastEventSelected) {
  BackUpHomeTwice();
  RestoreWindow* window = Open();
  save_test_picture(window->Widget(), "restore_window");
  EXPECT_EQ("Restore", window->Title());
  RestoreView* view = window->View();
  // BRect edges are inclusive: 20 to 90 is 71 pixels wide and 250 to 280 is 31 high.
  EXPECT_EQ(QRect(20, 250, 71, 31), view->EverythingButton()->geometry());
  EXPECT_EQ("Everything", view->EverythingButton()->text().toStdString());
  EXPECT_FALSE(view->Verify()->isChecked());
  std::vector<std::string> catalogs = Texts(view->Catalogs());
  ASSERT_EQ(2u, catalogs.size());
  EXPECT_EQ(catalogs[0], view->Catalogs()->currentItem()->text().toStdString());
  ASSERT_EQ(catalogs[0], "Home") << "the store's order puts Home first here";
  // Both runs completed, so the rows carry no ending and equal the plain event names.
  EXPECT_EQ(events_, Texts(view->Events()));
  ASSERT_EQ(1, view->Events()->selectedItems().size());
  EXPECT_EQ(events_.back(), view->Events()->selectedItems()[0]->text().toStdString());
  // Selecting the first row while opening must not cause a second load on top of the direct one.
  EXPECT_EQ(1, window->EventLoads());
}

// What a run killed on its way leaves (its event marked as not finished, its
// file list not yet written out, empty) is repaired from the medium when its
// catalog is chosen, and the dialog says so; one whose medium is gone is
// said so with the reason and keeps its mark.
TEST_F(RestoreDialogTest, ChoosingACatalogRepairsTheEventsOfKilledRuns) {
  BackUpHomeTwice();
  // Maps each path to its medium and offset, so a rebuilt list is compared by where the records
  // lie and not only by name.
  auto positions = [this](const std::string& event) {
    std::map<std::string, std::pair<uint32, int64>> found;
    for (const auto& [path, entry] : FileList(event))
      found[path] = {entry.mediaNumber, entry.offset};
    return found;
  };
  // Taken before the damage below, as the measure for the rebuilt list.
  std::map<std::string, std::pair<uint32, int64>> listed = positions(events_[1]);
  ASSERT_FALSE(listed.empty());
  UnfinishedEvents marks("Home");
  // Marking the event and emptying its file list imitates the killed run; the records on the
  // medium stay as they were.
  ASSERT_EQ(B_OK, marks.Mark(ReadEvent("Home", events_[1])));
  std::filesystem::resize_file(SettingsFolder() + "/" + events_[1], 0);

  std::vector<GBackupEvent> unfinished;
  {
    // Must exist before the window, because the repair and its alert come from the window's
    // constructor.
    AlertRecorder alerts("restore_window_repair_alert");
    RestoreWindow* window = Open();
    ASSERT_TRUE(pump_events_until([&]() { return alerts.Alerts().size() == 1; }));
    EXPECT_EQ("Repair", alerts.Alerts()[0].title);
    EXPECT_EQ("The event " + events_[1] + " was not finished; its file list was rebuilt from " +
                  "the medium: " + std::to_string(listed.size()) + " entries.",
              alerts.Alerts()[0].text);
    EXPECT_EQ(QMessageBox::Information, alerts.Alerts()[0].icon);
    EXPECT_EQ(listed, positions(events_[1]));
    ASSERT_EQ(B_OK, marks.List(&unfinished));
    // A successful repair removes the mark, so the next opening has nothing to repair.
    EXPECT_TRUE(unfinished.empty());
    EXPECT_EQ(events_, Texts(window->View()->Events()));
    window->PostMessage('Evtg');
    ASSERT_TRUE(pump_events_until([]() { return find_showing_panel() != nullptr; }));
    find_showing_panel()->Deliver({MakeFolder("repaired")});
    ASSERT_TRUE(pump_events_until([&]() { return started_.started; }));
    // The emptied list would have restored nothing; the full count shows that the restore reads
    // the rebuilt one.
    EXPECT_EQ(listed.size(), started_.paths.size());
  }

  // The medium is gone: the repair says why and the mark stays.
  AlertRecorder alerts("restore_window_repair_failed_alert");
  // This time the first event is marked, and its file list is left whole: the mark alone calls for
  // the repair.
  ASSERT_EQ(B_OK, marks.Mark(ReadEvent("Home", events_[0])));
  std::filesystem::remove(MediaPath("disk.tbk"));
  // A new window is needed, as the first one closed once its restore started.
  RestoreWindow* window = Open();
  ASSERT_TRUE(pump_events_until([&]() { return alerts.Alerts().size() == 1; }));
  const SeenAlert& failed = alerts.Alerts()[0];
  // A search from position 0 tests for a prefix; the reason that follows is checked only for
  // naming the medium's path.
  EXPECT_EQ(0u, failed.text.rfind("The event " + events_[0] +
                                      " was not finished, and its file "
                                      "list could not be rebuilt from the medium: ",
                                  0))
      << failed.text;
  EXPECT_NE(std::string::npos, failed.text.find(MediaPath("disk.tbk"))) << failed.text;
  EXPECT_EQ(QMessageBox::Warning, failed.icon);
  ASSERT_EQ(B_OK, marks.List(&unfinished));
  ASSERT_EQ(1u, unfinished.size());
  EXPECT_EQ(events_[0], unfinished[0].fileListName);
  // Its list is not offered for a restore.
  window->View()->Events()->setCurrentRow(0);
  // Row 0 is the marked event. Opening had selected the last row, whose event is finished and
  // would not be refused.
  window->PostMessage('Evtg');
  ASSERT_TRUE(pump_events_until([&]() { return alerts.Alerts().size() == 2; }));
  EXPECT_EQ("The event " + events_[0] +
                " of the catalog Home was not finished and its file "
                "list could not be rebuilt from the medium.",
            alerts.Alerts()[1].text);
  EXPECT_EQ(QMessageBox::Critical, alerts.Alerts()[1].icon);
  // PickFiles stops at the alert, before a list is built, so no folder panel appears.
  EXPECT_EQ(nullptr, find_showing_panel());
}

TEST_F(RestoreDialogTest, AnEventWhoseRunDidNotFinishIsMarkedAndStillRestores) {
  WriteFile("a.txt", "alpha");
  WriteFile("b.txt", "beta");
  AddTreeCatalog("Home");
  // The hook presses Cancel when the first name below the tree is reported, so the run ends with
  // only part of its files written.
  BackupRun run = RunBackup("Home", false, [this](BackupJob&, RecordingHost& host) {
    host.onLine = [this](RecordingHost& self, JobLine line, const std::string& text) {
      if (line == JobLine::kNames && text.rfind(Tree() + "/", 0) == 0) self.PressCancel();
    };
  });
  ASSERT_EQ(Job::Outcome::kCanceled, run.outcome);
  std::vector<std::string> events = Events("Home");
  ASSERT_EQ(1u, events.size());
  size_t listed = FileList(events[0]).size();
  // The cancelled run must have listed something, or the count at the end would prove nothing.
  ASSERT_GT(listed, 0u);

  RestoreWindow* window = Open();
  // The ending is joined to the name by two spaces, as EventItem builds it.
  EXPECT_EQ(std::vector<std::string>{events[0] + "  (cancelled)"}, Texts(window->View()->Events()));
  EXPECT_NE(std::string::npos,
            window->View()->Events()->item(0)->toolTip().toStdString().find("did not finish"));
  save_test_picture(window->Widget(), "restore_window_incomplete_event");
  window->PostMessage('Evtg');
  ASSERT_TRUE(pump_events_until([]() { return find_showing_panel() != nullptr; }));
  find_showing_panel()->Deliver({MakeFolder("cancelled")});
  ASSERT_TRUE(pump_events_until([&]() { return started_.started; }));
  // The row's text is no key in the database here, so this works only because the plain name is
  // read from the item data.
  EXPECT_EQ(listed, started_.paths.size());
}

TEST_F(RestoreDialogTest, SelectingTheSameCatalogAgainDoesNotReloadItsEvents) {
  BackUpHomeTwice();
  RestoreWindow* window = Open();
  // Announces the same selection again; the name equals the loaded catalog's, and the count stays
  // at one.
  window->PostMessage(GListView::kSelectionChanged);
  pump_events();
  EXPECT_EQ(1, window->EventLoads());
  // Another catalog empties the list and reads its own (none).
  window->View()->Catalogs()->setCurrentRow(1);
  pump_events();
  // Choosing a catalog without runs still counts as a load, because the count goes up before the
  // database is opened.
  EXPECT_EQ(2, window->EventLoads());
  EXPECT_EQ(0, window->View()->Events()->count());
  EXPECT_STREQ("Work", window->CatalogName());
  // No catalog selected: the events list is emptied.
  window->View()->Catalogs()->setCurrentRow(0);
  pump_events();
  EXPECT_EQ(2, window->View()->Events()->count());
  // With nothing selected the list is emptied without a load.
  window->View()->Catalogs()->clearSelection();
  pump_events();
  EXPECT_EQ(0, window->View()->Events()->count());
}

TEST_F(RestoreDialogTest, OkOrEverythingWithoutAnEventIsRefused) {
  // A catalog that has never been run, so it is selected when the dialog opens while its events
  // list is empty.
  AddTreeCatalog("Work");
  RestoreWindow* window = Open();
  AlertRecorder alerts("restore_window_no_event_alert");
  window->PostMessage('  OK');
  window->PostMessage('Evtg');
  // Both messages must have been handled before the checks: one alert for each button.
  ASSERT_TRUE(pump_events_until([&]() { return alerts.Alerts().size() == 2; }));
  for (const SeenAlert& alert : alerts.Alerts()) {
    EXPECT_EQ("Error", alert.title);
    EXPECT_EQ("You must select a catalog event or Cancel", alert.text);
    EXPECT_EQ(QMessageBox::Information, alert.icon);
  }
  // The refusal comes before either way goes on, so neither the chooser nor the folder panel is
  // there.
  EXPECT_EQ(nullptr, OpenChooser());
  EXPECT_EQ(nullptr, find_showing_panel());
  EXPECT_TRUE(WindowOpen(window));
}

TEST_F(RestoreDialogTest, EverythingAfterACancelledPanelRestoresEveryFileOfTheEvent) {
  BackUpHomeTwice();
  RestoreWindow* window = Open();
  // Opening selects the last event, so the first one is chosen to show that the selected row
  // counts.
  window->View()->Events()->setCurrentRow(0);
  window->PostMessage('Evtg');
  ASSERT_TRUE(pump_events_until([]() { return find_showing_panel() != nullptr; }));
  BFilePanel* panel = find_showing_panel();
  EXPECT_EQ("Choose a Restore Location", panel->Dialog()->windowTitle().toStdString());
  // Cancelling the panel leaves the dialog open, still holding the list it had read.
  panel->DeliverCancel();
  pump_events();
  EXPECT_TRUE(WindowOpen(window));
  EXPECT_FALSE(started_.started);

  // Ticked only after the cancelled attempt: the box is read when the folder is chosen, not when
  // the list is built.
  window->View()->Verify()->setChecked(true);
  // The second press reads the list anew, and the one kept from the first press is freed when it
  // arrives.
  window->PostMessage('Evtg');
  ASSERT_TRUE(pump_events_until([]() { return find_showing_panel() != nullptr; }));
  std::string folder = MakeFolder("restored");
  find_showing_panel()->Deliver({folder});
  ASSERT_TRUE(pump_events_until([&]() { return started_.started; }));
  // The starter runs before the dialog's Close, so the closing is given time to finish.
  pump_events();
  EXPECT_FALSE(WindowOpen(window));

  std::map<std::string, GFileEntry> list = FileList(events_[0]);
  std::vector<std::string> expected;
  for (auto& [path, entry] : list) expected.push_back(path);
  std::vector<std::string> got = started_.paths;
  // The map yields its paths sorted, while the restore gets them in another order; only the
  // contents are compared here.
  std::sort(got.begin(), got.end());
  EXPECT_EQ(expected, got);
  EXPECT_EQ(folder, started_.folder);
  EXPECT_EQ("Home", started_.catalog);
  EXPECT_TRUE(started_.verify);
  GBackupEvent event = ReadEvent("Home", events_[0]);
  EXPECT_EQ(event.position.mediaNumber, started_.event.mediaNumber);
  EXPECT_EQ(event.position.offset, started_.event.offset);
  for (size_t i = 0; i < started_.paths.size(); i++) {
    // Uses the unsorted paths, since positions share their index; the sorted copy would pair paths
    // with the wrong offsets.
    EXPECT_EQ(list[started_.paths[i]].offset, started_.positions[i].second);
  }
  EXPECT_FALSE(started_.allAttributes);
}

// The "All attributes" box, clear at first, reaches the running restore.
TEST_F(RestoreDialogTest, TheAllAttributesBoxReachesTheRestore) {
  BackUpHomeTwice();
  RestoreWindow* window = Open();
  QCheckBox* box = window->View()->AllAttributes();
  EXPECT_EQ("All Attributes Checkbox", box->objectName().toStdString());
  EXPECT_EQ("All attributes", box->text().toStdString());
  EXPECT_FALSE(box->isChecked());
  // Beside "Verify", both labels whole.
  QCheckBox* verify = window->View()->Verify();
  // "Verify" ends at 115 and this box starts at 120, so they do not overlap.
  EXPECT_LE(verify->geometry().right(), box->geometry().left());
  EXPECT_EQ(verify->geometry().top(), box->geometry().top());
  for (QCheckBox* check : {verify, box})
    EXPECT_LE(check->sizeHint().width(), check->width()) << check->text().toStdString();
  // A click rather than setChecked, to show that the box can be reached and used by hand.
  box->click();
  EXPECT_TRUE(box->isChecked());
  save_test_picture(window->Widget(), "restore_window_all_attributes");
  window->PostMessage('Evtg');
  ASSERT_TRUE(pump_events_until([]() { return find_showing_panel() != nullptr; }));
  find_showing_panel()->Deliver({MakeFolder("all-attributes")});
  ASSERT_TRUE(pump_events_until([&]() { return started_.started; }));
  EXPECT_TRUE(started_.allAttributes);
  // The two boxes are passed as neighbouring bool arguments, so a swap would show here.
  EXPECT_FALSE(started_.verify);
}

// For real, as root: a trusted attribute of a backed-up file comes back
// into the folder only with the box ticked; without it a note says so.
TEST_F(RestoreDialogTest, TheAllAttributesBoxRestoresTrustedAttributesForReal) {
  if (geteuid() != 0) GTEST_SKIP() << "only root may write trusted.* attributes";
  WriteFile("a.txt", "alpha");
  std::string file = Tree() + "/a.txt";
  // The size 9 is the length of "elsewhere" without its terminating zero, so the value read back
  // can be compared as it is.
  ASSERT_EQ(0, setxattr(file.c_str(), "trusted.origin", "elsewhere", 9, 0));
  AddTreeCatalog("Home");
  ASSERT_EQ(Job::Outcome::kCompleted, RunBackup("Home").outcome);
  // From here the default RunRestore writes the files, as the attributes can only be checked on
  // disk.
  RestoreWindow::SetRestoreStarter(nullptr);
  for (bool all : {false, true}) {
    SCOPED_TRACE(all ? "ticked" : "clear");
    // A new recorder for each pass, so the count of alerts starts at zero.
    AlertRecorder alerts;
    RestoreWindow* window = Open();
    window->View()->AllAttributes()->setChecked(all);
    window->PostMessage('Evtg');
    ASSERT_TRUE(pump_events_until([]() { return find_showing_panel() != nullptr; }));
    std::string folder = MakeFolder(all ? "ticked" : "clear");
    find_showing_panel()->Deliver({folder});
    // The dialog and the window of the running restore must both be gone before the files are
    // looked at.
    ASSERT_TRUE(pump_events_until([]() { return BWindow::CountWindows() == 0; }));
    // The file's absolute path is appended whole, since a restore rebuilds the full path below the
    // chosen folder.
    std::string restored = folder + file;
    EXPECT_EQ("alpha", ReadFile(restored));
    char value[64];
    ssize_t length = getxattr(restored.c_str(), "trusted.origin", value, sizeof(value));
    if (all) {
      // A failed getxattr gives -1, which as a size would be huge; held at 0 it makes an empty
      // string and a plain mismatch.
      EXPECT_EQ("elsewhere", std::string(value, size_t(std::max<ssize_t>(length, 0))));
      EXPECT_TRUE(alerts.Alerts().empty());
    } else {
      // With the box clear the attribute is missing, and the single note gives the number of
      // entries affected.
      EXPECT_EQ(-1, length);
      ASSERT_EQ(1u, alerts.Alerts().size());
      EXPECT_EQ("Note", alerts.Alerts()[0].title);
      EXPECT_NE(std::string::npos,
                alerts.Alerts()[0].text.find("attributes of 1 entry were left out"));
    }
  }
}

TEST_F(RestoreDialogTest, TheChooserHandsOverItsSelectionInReverseDisplayOrder) {
  BackUpHomeTwice();
  RestoreWindow* window = Open();
  window->View()->Events()->setCurrentRow(0);
  window->PostMessage('  OK');
  // The chooser fills its list after it opens, so its presence alone is not enough to go on.
  ASSERT_TRUE(pump_events_until([]() { return OpenChooser() && OpenChooser()->IsLoaded(); }));
  FileChooser* chooser = OpenChooser();
  EXPECT_EQ("File Chooser", chooser->Title());
  EXPECT_EQ(nullptr, chooser->Notice());
  QListView* list = chooser->View()->List();
  FileListModel* model = chooser->View()->Model();
  int rows = model->rowCount();
  ASSERT_EQ(int(FileList(events_[0]).size()), rows);
  // The chooser starts with all rows selected, so OK without a change would restore the whole
  // event.
  EXPECT_EQ(rows, list->selectionModel()->selectedRows().size());
  std::vector<std::string> shown;
  // Copied as strings, because the chooser and its model are gone when the result is compared.
  for (int row = 0; row < rows; row++) shown.push_back(model->ItemAt(row)->path);
  EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end()));
  save_test_picture(chooser->Widget(), "file_chooser");

  // Keep only the two files below dir.
  list->clearSelection();
  std::vector<std::string> chosen;
  for (int row = 0; row < rows; row++) {
    std::string path = shown[size_t(row)];
    // Matches a.txt at the top of the tree and dir/b.txt, so the choice spans two folders.
    if (path.size() > 6 && (path.ends_with("/dir/b.txt") || path.ends_with("/a.txt"))) {
      list->selectionModel()->select(model->index(row), QItemSelectionModel::Select);
      chosen.insert(chosen.begin(), path);
    }
  }
  ASSERT_EQ(2u, chosen.size());
  chooser->PostMessage('  OK');
  ASSERT_TRUE(pump_events_until([]() { return find_showing_panel() != nullptr; }));
  EXPECT_EQ(nullptr, OpenChooser());
  find_showing_panel()->Deliver({MakeFolder("picked")});
  ASSERT_TRUE(pump_events_until([&]() { return started_.started; }));
  // Compared without sorting, as the order is what this test is about.
  EXPECT_EQ(chosen, started_.paths);
  EXPECT_FALSE(started_.verify);
}

TEST_F(RestoreDialogTest, TheChoosersFolderTreeChoosesAFolderWithEverythingBelowIt) {
  BackUpHomeTwice();
  RestoreWindow* window = Open();
  window->View()->Events()->setCurrentRow(0);
  window->PostMessage('  OK');
  ASSERT_TRUE(pump_events_until([]() { return OpenChooser() && OpenChooser()->IsLoaded(); }));
  FileChooser* chooser = OpenChooser();
  chooser->View()->FoldersButton()->click();
  ASSERT_TRUE(chooser->View()->ShowsTree());
  FileTreeModel* model = chooser->View()->TreeView()->Model();
  ASSERT_NE(nullptr, model->Tree());
  // Down the tree's path to the tree's folder, then uncheck all but "dir".
  QModelIndex folder;
  std::string walked;
  // Takes the path apart one name at a time. For "/tmp/t" it finds "tmp" from 1 to 4, then "t"
  // from 5 to the end; start becomes 7 and the loop ends.
  for (size_t start = 1; start <= Tree().size();) {
    size_t slash = Tree().find('/', start);
    if (slash == std::string::npos) slash = Tree().size();
    std::string name = Tree().substr(start, slash - start);
    // Starts out invalid each turn, so a name that is not found fails the assertion below instead
    // of keeping the last level.
    QModelIndex next;
    for (int row = 0; row < model->rowCount(folder); row++) {
      QModelIndex child = model->index(row, 0, folder);
      if (model->data(child, Qt::DisplayRole).toString().toStdString() == name) next = child;
    }
    ASSERT_TRUE(next.isValid()) << name;
    // The first turn searched below the default index, which stands for the root; from here the
    // search goes one level down.
    folder = next;
    start = slash + 1;
  }
  // Unchecking the folder clears what lies below it as well, which leaves a clean start for
  // checking "dir" alone.
  ASSERT_TRUE(model->setData(folder, Qt::Unchecked, Qt::CheckStateRole));
  QModelIndex dir;
  for (int row = 0; row < model->rowCount(folder); row++) {
    QModelIndex child = model->index(row, 0, folder);
    if (model->data(child, Qt::DisplayRole).toString() == "dir") dir = child;
  }
  ASSERT_TRUE(dir.isValid());
  ASSERT_TRUE(model->setData(dir, Qt::Checked, Qt::CheckStateRole));
  // One checked child among unchecked ones leaves the folder partly checked.
  EXPECT_EQ(Qt::PartiallyChecked, model->data(folder, Qt::CheckStateRole).toInt());
  chooser->View()->TreeView()->Tree()->expandAll();
  pump_events();
  save_test_picture(chooser->Widget(), "file_chooser_tree");
  chooser->PostMessage('  OK');
  ASSERT_TRUE(pump_events_until([]() { return find_showing_panel() != nullptr; }));
  find_showing_panel()->Deliver({MakeFolder("tree")});
  ASSERT_TRUE(pump_events_until([&]() { return started_.started; }));
  std::vector<std::string> paths = started_.paths;
  std::sort(paths.begin(), paths.end());
  // The folder above is made for them, "dir" and what lies below it.
  std::vector<std::string> expected;
  for (const auto& [path, entry] : FileList(events_[0])) {
    // The slash after "dir" keeps out a sibling whose name merely starts with dir. The tree's own
    // folder is expected too, although it is only partly checked.
    if (path == Tree() || path == Tree() + "/dir" || path.rfind(Tree() + "/dir/", 0) == 0)
      expected.push_back(path);
  }
  EXPECT_EQ(expected, paths);
}

TEST_F(RestoreDialogTest, EverythingRestoresForRealIntoTheChosenFolder) {
  BackUpHomeTwice();
  // With the recording starter removed, RunRestore does the work and the files on disk are the
  // result.
  RestoreWindow::SetRestoreStarter(nullptr);
  RestoreWindow* window = Open();
  window->View()->Events()->setCurrentRow(0);
  window->PostMessage('Evtg');
  ASSERT_TRUE(pump_events_until([]() { return find_showing_panel() != nullptr; }));
  std::string folder = MakeFolder("real");
  find_showing_panel()->Deliver({folder});
  // Waits until no window is left, which includes the one that shows the running restore.
  ASSERT_TRUE(pump_events_until([]() {
    for (int32 i = 0; i < BWindow::CountWindows(); i++) {
      if (dynamic_cast<RunRestoreWindow*>(BWindow::WindowAt(i))) return false;
    }
    return BWindow::CountWindows() == 0;
  }));
  EXPECT_EQ("alpha", ReadFile(folder + Tree() + "/a.txt"));
  EXPECT_EQ("beta", ReadFile(folder + Tree() + "/dir/b.txt"));
  // dir/c.txt was written after the first run, so it must not come back from that run's event.
  EXPECT_FALSE(std::filesystem::exists(folder + Tree() + "/dir/c.txt"));
}

TEST_F(RestoreDialogTest, AChooserSelectionRestoresForRealOnlyTheChosenFiles) {
  BackUpHomeTwice();
  RestoreWindow::SetRestoreStarter(nullptr);
  RestoreWindow* window = Open();
  window->View()->Events()->setCurrentRow(0);
  window->PostMessage('  OK');
  ASSERT_TRUE(pump_events_until([]() { return OpenChooser() && OpenChooser()->IsLoaded(); }));
  FileChooser* chooser = OpenChooser();
  QListView* list = chooser->View()->List();
  FileListModel* model = chooser->View()->Model();
  // Needed because the chooser opens with all rows selected; without it a.txt would be restored
  // too.
  list->clearSelection();
  for (int row = 0; row < model->rowCount(); row++) {
    if (std::string(model->ItemAt(row)->path).ends_with("/dir/b.txt")) {
      list->selectionModel()->select(model->index(row), QItemSelectionModel::Select);
    }
  }
  chooser->PostMessage('  OK');
  ASSERT_TRUE(pump_events_until([]() { return find_showing_panel() != nullptr; }));
  std::string folder = MakeFolder("chosen");
  find_showing_panel()->Deliver({folder});
  ASSERT_TRUE(pump_events_until([]() { return BWindow::CountWindows() == 0; }));
  EXPECT_EQ("beta", ReadFile(folder + Tree() + "/dir/b.txt"));
  // Shows that the selection limits what is written, and not just what the chooser displays.
  EXPECT_FALSE(std::filesystem::exists(folder + Tree() + "/a.txt"));
}

// The chooser's tree reads each entry's size and time from its record on
// the catalog's backup file, beside the interface.
TEST_F(RestoreDialogTest, TheChoosersTreeShowsTheSizeAndTimeOfEachRecord) {
  BackUpHomeTwice();
  RestoreWindow* window = Open();
  window->View()->Events()->setCurrentRow(0);
  window->PostMessage('  OK');
  ASSERT_TRUE(pump_events_until([]() { return OpenChooser() && OpenChooser()->IsLoaded(); }));
  FileTree* tree = OpenChooser()->View()->TreeView()->Model()->Tree();
  ASSERT_NE(nullptr, tree);
  const FileTree::Node* node = tree->Root();
  std::string path = Tree() + "/dir/b.txt";
  // Follows the path through the nodes by name. A name that is not found sets node to null, which
  // ends the loop and fails the assertion after it.
  for (size_t start = 1; node != nullptr && start <= path.size();) {
    // For the last name find returns npos, and the minimum turns that into the end of the path.
    size_t slash = std::min(path.find('/', start), path.size());
    const FileTree::Node* found = nullptr;
    for (const auto& child : node->children)
      if (child->name == path.substr(start, slash - start)) found = child.get();
    node = found;
    start = slash + 1;
  }
  ASSERT_NE(nullptr, node) << path;
  struct stat source;
  ASSERT_EQ(0, stat(path.c_str(), &source));
  EXPECT_TRUE(node->hasFacts);
  // The four bytes of "beta".
  EXPECT_EQ(4, node->size);
  // Compared with the source file, which has not been touched since the backup.
  EXPECT_EQ(source.st_mtime, node->mtime);
  // The chooser is closed before the dialog that opened it.
  OpenChooser()->PostMessage('Cncl');
  window->PostMessage('Cncl');
  pump_events();
}

TEST_F(RestoreDialogTest, TheMainWindowsRestoreButtonOpensTheDialog) {
  BackUpHomeTwice();
  VeskWindow* main = new VeskWindow(BRect(100, 80, 550, 400));
  main->Show();
  main->PostMessage('iRst');
  pump_events();
  RestoreWindow* dialog = nullptr;
  for (int32 i = 0; i < BWindow::CountWindows(); i++) {
    if (auto* found = dynamic_cast<RestoreWindow*>(BWindow::WindowAt(i))) dialog = found;
  }
  ASSERT_NE(nullptr, dialog);
  EXPECT_EQ(BRect(120, 80, 420, 380), dialog->Frame());
  // No waiting is needed for the events, since the dialog's constructor lists them.
  EXPECT_EQ(2, dialog->View()->Events()->count());
}

TEST_F(RestoreDialogTest, TheDialogAndTheChooserKeepTheirFrames) {
  BackUpHomeTwice();
  RestoreWindow* window = Open();
  // Moved away from the frame that Open asks for; otherwise the comparison at the end would hold
  // without a saved frame.
  window->MoveTo(200, 150);
  window->PostMessage('  OK');
  ASSERT_TRUE(pump_events_until([]() { return OpenChooser() && OpenChooser()->IsLoaded(); }));
  FileChooser* chooser = OpenChooser();
  chooser->MoveTo(230, 140);
  BRect chooserFrame = chooser->Frame();
  chooser->PostMessage('Cncl');
  pump_events();
  // Read before the window closes, as the pointer must not be followed afterwards.
  BRect frame = window->Frame();
  window->PostMessage('Cncl');
  pump_events();
  EXPECT_FALSE(WindowOpen(window));
  RestoreWindow* again = Open();
  // Open passes its usual frame again, so equality means that the saved one replaced it.
  EXPECT_EQ(frame, again->Frame());
  again->PostMessage('  OK');
  ASSERT_TRUE(pump_events_until([]() { return OpenChooser() && OpenChooser()->IsLoaded(); }));
  EXPECT_EQ(chooserFrame, OpenChooser()->Frame());
}

// A file list of a hundred thousand entries, written as a run writes one.
class LargeListTest : public RestoreDialogTest {
 protected:
  static constexpr int kEntries = 100000;
  void WriteLargeEvent() {
    AddTreeCatalog("Big");
    char listName[256];
    // The same time is set as the event's backupTime below.
    ASSERT_EQ(B_OK, MakeFilesName(listName, "Big", 1000000000));
    GDatabase list(listName);
    ASSERT_EQ(B_OK, list.Open(GDatabase::kCreate | GDatabase::kWriteBehind));
    for (int i = 0; i < kEntries; i++) {
      GFileEntry entry;
      entry.mediaNumber = 0;
      entry.offset = int64(i) * 1000;
      uint8 bytes[GFileEntry::kFlatSize];
      entry.Flatten(bytes);
      // Written in an order that is not the sorted one.
      std::string path = "/boot/home/f" + std::to_string((i * 7919) % kEntries);
      // 7919 shares no factor with 100000, so each name from f0 to f99999 comes up exactly once: i
      // = 1 gives f7919 and i = 13 gives 102947, so f2947. The largest product, 791892081, still
      // fits an int.
      ASSERT_EQ(B_OK, list.WriteItem(path.c_str(), bytes, sizeof bytes));
    }
    // Checked because the list was opened write-behind, so a failed write may show only on
    // closing.
    ASSERT_EQ(B_OK, list.Close());
    char eventsName[256];
    ASSERT_EQ(B_OK, MakeEventsName(eventsName, "Big"));
    GDatabase events(eventsName);
    ASSERT_EQ(B_OK, events.Open(GDatabase::kCreate));
    GBackupEvent event;
    event.SetFileListName(listName);
    event.backupTime = 1000000000;
    uint8 flat[GBackupEvent::kFlatSize];
    event.Flatten(flat);
    // The event is stored under its file list's name, which is the key ReadSelectedEvent looks it
    // up by.
    ASSERT_EQ(B_OK, events.WriteItem(listName, flat, sizeof flat));
    EXPECT_EQ(events.Close(), B_OK);
    listName_ = listName;
  }
  std::string listName_;
};

TEST_F(LargeListTest, TheChooserReadsAHundredThousandEntriesWhileTheInterfaceRuns) {
  WriteLargeEvent();
  RestoreWindow* window = Open();
  ASSERT_EQ(1, window->View()->Events()->count());
  int ticks = 0;
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, [&]() { ticks++; });
  // A timer of 0 ms fires whenever the event loop has nothing else to do, so ticks grows only
  // while the interface thread is free.
  timer.start(0);
  window->PostMessage('  OK');
  ASSERT_TRUE(pump_events_until([]() { return OpenChooser() != nullptr; }));
  FileChooser* chooser = OpenChooser();
  // The notice shows while the list is read.
  SortingWindow* notice = chooser->Notice();
  // Remembered now, because the chooser's notice is null again once the list is loaded.
  bool sawNotice = notice != nullptr;
  if (notice != nullptr) save_test_picture(notice->Widget(), "sorting_window_loading");
  int ticksWhileLoading = 0;
  ASSERT_TRUE(pump_events_until([&]() {
    // Keeps the last tick count seen before loading ended, so ticks that come later are not
    // counted in.
    if (!chooser->IsLoaded()) ticksWhileLoading = ticks;
    return chooser->IsLoaded();
  }));
  EXPECT_TRUE(sawNotice);
  EXPECT_GT(ticksWhileLoading, 1) << "the event loop ran while the list was read";
  EXPECT_EQ(nullptr, chooser->Notice());
  FileListModel* model = chooser->View()->Model();
  ASSERT_EQ(kEntries, model->rowCount());
  EXPECT_EQ(kEntries, chooser->View()->List()->selectionModel()->selectedRows().size());
  EXPECT_STREQ("/boot/home/f0", model->ItemAt(0)->path);
  // The paths sort as text, where f99999 is the greatest of these names and f0 the least, whatever
  // order they were written in.
  EXPECT_STREQ("/boot/home/f99999", model->ItemAt(kEntries - 1)->path);

  // Collecting every entry also runs beside the interface.
  int ticksBefore = ticks;
  chooser->PostMessage('  OK');
  ASSERT_TRUE(pump_events_until([]() { return find_showing_panel() != nullptr; }));
  // Had the interface thread collected the entries itself, the timer could not have fired
  // meanwhile.
  EXPECT_GT(ticks, ticksBefore);
  find_showing_panel()->Deliver({MakeFolder("big")});
  ASSERT_TRUE(pump_events_until([&]() { return started_.started; }));
  ASSERT_EQ(size_t(kEntries), started_.paths.size());
  // The chooser hands its selection over in reverse display order, so the last row comes first.
  EXPECT_EQ("/boot/home/f99999", started_.paths.front());
  EXPECT_EQ("/boot/home/f0", started_.paths.back());
}

TEST_F(LargeListTest, ClosingTheChooserWhileItReadsEndsTheReadingAndTheNotice) {
  WriteLargeEvent();
  RestoreWindow* window = Open();
  window->PostMessage('  OK');
  ASSERT_TRUE(pump_events_until([]() { return OpenChooser() != nullptr; }));
  OpenChooser()->PostMessage('Cncl');
  // The reading may still be going when Cancel arrives, so the chooser's end is waited for.
  ASSERT_TRUE(pump_events_until([]() { return OpenChooser() == nullptr; }));
  pump_events();
  // Only the dialog is left: the notice went with the chooser.
  EXPECT_EQ(1, BWindow::CountWindows());
  EXPECT_TRUE(WindowOpen(window));
}

TEST_F(LargeListTest, EverythingBuildsTheWholeListBesideTheInterface) {
  WriteLargeEvent();
  RestoreWindow* window = Open();
  int ticks = 0;
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, [&]() { ticks++; });
  timer.start(0);
  window->PostMessage('Evtg');
  ASSERT_TRUE(pump_events_until([]() { return find_showing_panel() != nullptr; }));
  // The list is read by the helper thread of BuildRestoreFileList, so the timer goes on firing
  // meanwhile.
  EXPECT_GT(ticks, 1);
  find_showing_panel()->Deliver({MakeFolder("all")});
  ASSERT_TRUE(pump_events_until([&]() { return started_.started; }));
  // No event was chosen by hand: the only row was selected on opening.
  EXPECT_EQ(size_t(kEntries), started_.paths.size());
}

TEST_F(RestoreDialogTest, TheNoticeIsCentredAThirdDownWithItsLine) {
  // On a 1024 by 768 screen the left edge is (1024 - 300) / 2 = 362, and the middle of 224 and 289
  // lies at about 768 / 3 = 256.
  EXPECT_EQ(BRect(362, 224, 662, 289), SortingWindow::NoticeFrame(1024, 768, 0));
  // The other size spans 470, so its left edge is (1024 - 470) / 2 = 277; the height does not
  // change.
  EXPECT_EQ(BRect(277, 224, 747, 289), SortingWindow::NoticeFrame(1024, 768, 1));
  EXPECT_EQ(BRect(10, 20, 450, 40), SortingWindow::LineFrame(1));
  SortingWindow* notice = new SortingWindow(kTextProcessingInformation);
  notice->Show();
  pump_events();
  EXPECT_EQ("Processing information. Please wait.", notice->Line()->text().toStdString());
  EXPECT_EQ(QRect(20, 20, 261, 21), notice->Line()->geometry());
  EXPECT_TRUE(notice->Line()->font().bold());
  // Bold 14, or a little smaller where the face here would not fit the line.
  EXPECT_LE(notice->Line()->font().pixelSize(), 14);
  // The text must fit the 261 pixels of the line's own width, whichever font is installed.
  EXPECT_LE(QFontMetrics(notice->Line()->font()).horizontalAdvance(notice->Line()->text()), 261);
  // The inclusive width of the first frame above: 662 - 362 + 1.
  EXPECT_EQ(301, notice->Widget()->width());
  save_test_picture(notice->Widget(), "sorting_window");
}

}  // namespace
