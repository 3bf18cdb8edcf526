// A backup started the way the daemon starts one: a bare 'bBkn' from another
// program, answered at once, then run in its window to the end against real
// files, databases and a backup file.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>

#include <QPushButton>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>

#include "app/kit/KitTest_testutil.h"
#include "app/ui/CatalogChooser.h"
#include "app/ui/EditorTest_testutil.h"
#include "app/ui/JobMakers.h"
#include "app/ui/RebuildWindow.h"
#include "app/ui/RunBackupWindow.h"
#include "app/ui/RunResultWindow.h"
#include "app/ui/VeskApplication.h"
#include "app/ui/VeskView.h"
#include "app/ui/VeskWindow.h"
#include "jobs/BackupJobMessage.h"
#include "jobs/JobTestSupport_testutil.h"
#include "platform/Entry.h"
#include "platform/FileLock.h"
#include "platform/Messenger.h"
#include "platform/RuntimeDirectory_testutil.h"
#include "settings/GPreferences.h"
#include "store/DatabaseNames.h"
#include "store/FileListItem.h"
#include "store/GBackupEvent.h"
#include "store/GCatalog.h"
#include "store/GDatabase.h"

namespace {

// Adds a runtime directory of its own to the job fixture and closes the windows that a test leaves
// open.
class BackupEndToEndTest : public JobFixture {
 protected:
  void SetUp() override {
    // Made before the base fixture is set up and released after it is torn down, so it is there
    // for the whole life of the fixture.
    runtime_ = std::make_unique<ScopedRuntimeDirectory>();
    JobFixture::SetUp();
  }
  void TearDown() override {
    while (BWindow::CountWindows() > 0) {
      BWindow::WindowAt(0)->Quit();
      // Quit() only hides the window; the deletion needs the event loop. Without pumping, the
      // count would not fall and the loop would not end.
      pump_events();
    }
    JobFixture::TearDown();
    runtime_.reset();
  }

  // Gives the first match in the order the windows were made, or null. The pointer is good only
  // until the window is deleted, which can happen whenever events are pumped, so the tests look
  // the window up again.
  static RunResultWindow* OpenResultWindow() {
    for (int32 i = 0; i < BWindow::CountWindows(); i++) {
      if (auto* window = dynamic_cast<RunResultWindow*>(BWindow::WindowAt(i))) return window;
    }
    return nullptr;
  }
  static RunBackupWindow* OpenBackupWindow() {
    for (int32 i = 0; i < BWindow::CountWindows(); i++) {
      if (auto* window = dynamic_cast<RunBackupWindow*>(BWindow::WindowAt(i))) return window;
    }
    return nullptr;
  }

  std::unique_ptr<ScopedRuntimeDirectory> runtime_;
};

TEST_F(BackupEndToEndTest, AJobFromTheDaemonRunsTheDefaultCatalogToTheEnd) {
  WriteFile("a.txt", "hello");
  MakeDirectory("dir");
  WriteFile("dir/b.txt", std::string(100000, 'b'));
  AddTreeCatalog("Home");
  SetDefaultCatalog("Home");

  VeskApplication app;
  ASSERT_EQ(VeskApplication::Startup::kReady, app.StartupStatus());
  ASSERT_EQ(0, app.CheckSettingsStores());
  ASSERT_EQ(B_OK, app.StartServing());
  ASSERT_TRUE(pump_events_until([&]() { return app.MainWindow() != nullptr; }));

  // Another process plays the daemon. It ends with 0 when the job was accepted, 2 when the message
  // could not be sent or answered, and 3 for a different reply, so a failed check below tells
  // which step went wrong. The timeouts are in microseconds: 10 seconds to deliver and 30 to get
  // the reply.
  ChildProcess daemon([]() {
    BMessenger vesk(kVeskSignature);
    BMessage job(kBackupJobMessage);
    BMessage reply;
    if (vesk.SendMessage(&job, &reply, 10000000, 30000000) != B_OK) return 2;
    return reply.what == kBackupJobAccepted ? 0 : 3;
  });
  ASSERT_TRUE(pump_events_until([&]() { return OpenBackupWindow() != nullptr; }));
  // The reply went out before the window opened.
  EXPECT_EQ(0, daemon.Wait());
  pump_events();
  // A short job may already have ended and closed its window.
  if (RunBackupWindow* window = OpenBackupWindow())
    save_test_picture(window->Widget(), "run_backup_window_real");
  // Either the job is seen running or its window has already gone; a short job may end before it
  // can be observed.
  EXPECT_TRUE(pump_events_until([&]() { return app.MainWindow()->RunningJobs() == 1; }) ||
              OpenBackupWindow() == nullptr);

  // The window closes itself when the job is complete.
  ASSERT_TRUE(pump_events_until([&]() { return OpenBackupWindow() == nullptr; }));
  ASSERT_TRUE(pump_events_until([&]() { return app.MainWindow()->RunningJobs() == 0; }));
  std::vector<std::string> events = Events("Home");
  // The job message named no catalog, so an event under "Home" shows that the default catalog was
  // taken.
  ASSERT_EQ(1u, events.size());
  std::vector<std::string> paths = TreePaths(events[0]);  // below the tree
  EXPECT_NE(paths.end(), std::find(paths.begin(), paths.end(), "/a.txt"));
  EXPECT_NE(paths.end(), std::find(paths.begin(), paths.end(), "/dir/b.txt"));
  // A completed run stamps the catalog; the cancelled run further down leaves this at 0.
  EXPECT_NE(0, LoadCatalog("Home")->lastBackupTime);
}

}  // namespace

namespace {

// The usual pair: a run started by hand holds the medium (the lock stands
// for it) when the daemon's job comes. The window says that it waits, and
// runs once the medium is free.
TEST_F(BackupEndToEndTest, TheDaemonsJobWaitsForARunStartedByHand) {
  WriteFile("a.txt", "hello");
  AddTreeCatalog("Home");
  SetDefaultCatalog("Home");
  // Taken before the application starts, so the medium is already busy when the job arrives.
  FileLock runByHand;
  ASSERT_EQ(B_OK, runByHand.TryLock(MediaPath("disk.tbk").c_str(), true, true));

  VeskApplication app;
  ASSERT_EQ(VeskApplication::Startup::kReady, app.StartupStatus());
  ASSERT_EQ(0, app.CheckSettingsStores());
  ASSERT_EQ(B_OK, app.StartServing());
  ASSERT_TRUE(pump_events_until([&]() { return app.MainWindow() != nullptr; }));
  ChildProcess daemon([]() {
    BMessenger vesk(kVeskSignature);
    BMessage job(kBackupJobMessage);
    BMessage reply;
    if (vesk.SendMessage(&job, &reply, 10000000, 30000000) != B_OK) return 2;
    return reply.what == kBackupJobAccepted ? 0 : 3;
  });
  ASSERT_TRUE(pump_events_until([&]() { return OpenBackupWindow() != nullptr; }));
  EXPECT_EQ(0, daemon.Wait());
  RunBackupWindow* window = OpenBackupWindow();
  // The names line shows the wait, cut in the middle to its width.
  ASSERT_TRUE(pump_events_until([&]() {
    // The window is compared before it is used: had it closed in the meantime, the pointer would
    // no longer be valid and the second half is skipped.
    return OpenBackupWindow() == window &&
           window->View()->LineText(JobLine::kNames).startsWith("Waiting for");
  }));
  // Cutting in the middle keeps both ends of the line, so the file name and the message's own
  // closing ellipsis can be checked.
  EXPECT_TRUE(window->View()->LineText(JobLine::kNames).endsWith("disk.tbk\u2026"))
      << window->View()->LineText(JobLine::kNames).toStdString();
  save_test_picture(window->Widget(), "run_backup_window_waiting");
  // No event is created while the job waits for the medium.
  EXPECT_TRUE(Events("Home").empty());

  // Frees the medium; the waiting job then goes on without a further message, and its window
  // closes at the end.
  runByHand.Unlock();
  ASSERT_TRUE(pump_events_until([&]() { return OpenBackupWindow() == nullptr; }));
  ASSERT_EQ(1u, Events("Home").size());
  EXPECT_NE(0, LoadCatalog("Home")->lastBackupTime);
}

TEST_F(BackupEndToEndTest, PauseHoldsARealBackupAndCancelEndsItWithoutItsTime) {
  WriteFile("a.txt", "hello");
  AddTreeCatalog("Home");

  VeskApplication app;
  ASSERT_EQ(VeskApplication::Startup::kReady, app.StartupStatus());
  ASSERT_EQ(B_OK, app.StartServing());
  ASSERT_TRUE(pump_events_until([&]() { return app.MainWindow() != nullptr; }));

  // Unlike the daemon's bare message, this one names its catalog. The leading :: below picks the
  // global function that takes a message; the unqualified RunBackup of later tests returns an
  // outcome. The test does not delete the message after handing it over.
  BMessage* job = new BMessage(kBackupJobMessage);
  job->AddString(kBackupJobCatalogField, "Home");
  ::RunBackup(job);
  // The window is there as soon as the call returns, so no events are pumped first. That matters
  // here, because the pause has to come before the job gets going.
  RunBackupWindow* window = OpenBackupWindow();
  ASSERT_NE(nullptr, window);
  // Paused before its first catalog starts, the worker holds before its
  // first entry.
  window->DispatchNow(std::make_unique<BMessage>('Paus'));
  // DispatchNow has handled the message within the call, so the paused state can be checked at
  // once; a posted message would still be in the queue.
  EXPECT_TRUE(window->Host()->Paused());
  EXPECT_EQ("Resume", window->View()->PauseButton()->text().toStdString());
  // The event is created although the run is paused; the hold comes after it and before the first
  // file entry, which the empty path list below confirms.
  ASSERT_TRUE(pump_events_until([&]() { return Events("Home").size() == 1; }));
  ASSERT_TRUE(pump_events_until(
      [&]() { return window->View()->LineText(JobLine::kFullIncremental) == "Full"; }));
  pump_events();
  save_test_picture(window->Widget(), "run_backup_window_paused");
  EXPECT_TRUE(TreePaths(Events("Home")[0]).empty());
  EXPECT_EQ(1, app.MainWindow()->RunningJobs());

  // Cancelled while still paused, so this also checks that a held worker lets go and ends.
  window->View()->CancelButton()->click();
  ASSERT_TRUE(pump_events_until([&]() { return OpenBackupWindow() == nullptr; }));
  ASSERT_TRUE(pump_events_until([&]() { return app.MainWindow()->RunningJobs() == 0; }));
  // The time stays 0, so the cancelled run does not count as the catalog's last backup.
  EXPECT_EQ(0, LoadCatalog("Home")->lastBackupTime);
  EXPECT_EQ(1u, Events("Home").size());  // a cancelled run stays restorable
  // The user is told what the run did.
  ASSERT_TRUE(pump_events_until([&]() { return OpenResultWindow() != nullptr; }));
  EXPECT_EQ("Backup cancelled", OpenResultWindow()->Title());
  // rfind() with start position 0 can only match at the very beginning, so a result of 0 means
  // that the text starts with this prefix. The part after the semicolon is left unchecked.
  EXPECT_EQ(0u, OpenResultWindow()->Text()->text().toStdString().rfind(
                    "Home: full backup cancelled, 0 files, 0 bytes written; ", 0))
      << OpenResultWindow()->Text()->text().toStdString();
}

TEST_F(BackupEndToEndTest, ARunStartedByHandEndsWithItsSummary) {
  WriteFile("a.txt", "hello");
  MakeDirectory("dir");
  WriteFile("dir/b.txt", std::string(5000, 'b'));
  AddTreeCatalog("Home");

  VeskApplication app;
  ASSERT_EQ(VeskApplication::Startup::kReady, app.StartupStatus());
  ASSERT_EQ(B_OK, app.StartServing());
  ASSERT_TRUE(pump_events_until([&]() { return app.MainWindow() != nullptr; }));
  BMessage* job = new BMessage(kBackupJobMessage);
  job->AddString(kBackupJobCatalogField, "Home");
  ::RunBackup(job);
  // Waiting for the result window is enough to know that the run is over, since the summary is
  // shown at its end.
  ASSERT_TRUE(pump_events_until([&]() { return OpenResultWindow() != nullptr; }));
  RunResultWindow* result = OpenResultWindow();
  EXPECT_EQ("Backup finished", result->Title());
  std::vector<std::string> events = Events("Home");
  ASSERT_EQ(1u, events.size());
  std::string text = result->Text()->text().toStdString();
  // The counts are the file list's.
  EXPECT_EQ(0u, text.rfind("Home: full backup finished, " +
                               std::to_string(FileList(events[0]).size()) + " files, ",
                           0))
      << text;
  // The summary also names the event that was made, so the user can tell which one belongs to this
  // run.
  EXPECT_NE(std::string::npos, text.find("; event " + events[0])) << text;
  save_test_picture(result->Widget(), "run_result_window");
  // The window is deleted from the event loop after this click, so result must not be used once
  // events have been pumped.
  result->OkButton()->click();
  ASSERT_TRUE(pump_events_until([&]() { return OpenResultWindow() == nullptr; }));
}

}  // namespace

namespace {

TEST_F(BackupEndToEndTest, ARebuildFromTheToolsTabRecreatesTheLostCatalog) {
  WriteFile("a.txt", "hello");
  AddTreeCatalog("Home");
  // Run directly by the fixture, before there is an application, to have a finished backup to
  // rebuild from.
  ASSERT_EQ(Job::Outcome::kCompleted, RunBackup("Home").outcome);
  std::vector<std::string> events = Events("Home");
  ASSERT_EQ(1u, events.size());
  // The catalogs and the events are lost; the media record is kept.
  std::filesystem::remove(SettingsFolder() + "/catalogs.db");
  // Both databases are removed before the application is created, so it starts up without them and
  // is still expected to be ready.
  std::filesystem::remove(SettingsFolder() + "/Home events.db");

  VeskApplication app;
  ASSERT_EQ(VeskApplication::Startup::kReady, app.StartupStatus());
  ASSERT_EQ(B_OK, app.StartServing());
  ASSERT_TRUE(pump_events_until([&]() { return app.MainWindow() != nullptr; }));
  // The rebuild says what it gave the catalog; the alert is answered.
  AlertAnswerer answerer;
  // Stands for choosing the medium "disk" on the Tools tab; the main window handles it once events
  // are pumped.
  BMessage chosen('Meda');
  chosen.AddString("media", "disk");
  app.MainWindow()->PostMessage(&chosen);
  // The window opens, scans and closes itself when the scan is over.
  ASSERT_TRUE(pump_events_until([&]() {
    // Both conditions are needed. Before the message is handled there is no rebuild window either,
    // and the catalog may appear while the window is still open.
    if (LoadCatalog("Home") == nullptr) return false;
    for (int32 i = 0; i < BWindow::CountWindows(); i++) {
      if (dynamic_cast<RebuildWindow*>(BWindow::WindowAt(i)) != nullptr) return false;
    }
    return true;
  }));
  EXPECT_NE(nullptr, LoadCatalog("Home"));
  // The rebuilt event has the same name as the lost one, and its file list is filled again.
  EXPECT_EQ(events, Events("Home"));
  EXPECT_FALSE(TreePaths(events[0]).empty());
  ASSERT_EQ(answerer.texts.size(), 1u);
  // The alert has to name the directory that the rebuild gave the catalog as its filter, here the
  // test's tree.
  EXPECT_NE(answerer.texts[0].find("; filter directories " + Tree()), std::string::npos)
      << answerer.texts[0];
}

}  // namespace

namespace {

TEST_F(BackupEndToEndTest, ARunningRestoreBringsTheFilesBackAndCloses) {
  WriteFile("a.txt", "hello");
  AddTreeCatalog("Home");
  ASSERT_EQ(Job::Outcome::kCompleted, RunBackup("Home").outcome);
  std::vector<std::string> events = Events("Home");
  ASSERT_EQ(1u, events.size());
  std::string eventName = events[0];

  VeskApplication app;
  ASSERT_EQ(B_OK, app.StartServing());
  ASSERT_TRUE(pump_events_until([&]() { return app.MainWindow() != nullptr; }));

  std::vector<FileListItem*> items;
  for (auto& [path, entry] : FileList(eventName)) {
    GFileEntry copy = entry;
    // Each item gets its own heap copy of the path, so it does not depend on the list being
    // walked. The test frees neither the items nor the strings after passing them to RunRestore.
    items.push_back(new FileListItem(copy, strdup(path.c_str())));
  }
  char eventsName[256];
  ASSERT_EQ(B_OK, MakeEventsName(eventsName, "Home"));
  // The stored event is read here for its position, which RunRestore needs beside the list of
  // files.
  GDatabase eventsDatabase(eventsName);
  ASSERT_EQ(B_OK, eventsDatabase.Open(GDatabase::kReadOnly));
  void* data = nullptr;
  long size = 0;
  ASSERT_EQ(B_OK, eventsDatabase.ReadItem(eventName.c_str(), &data, &size));
  GBackupEvent event;
  ASSERT_EQ(B_OK, GBackupEvent::Unflatten(data, static_cast<size_t>(size), &event));
  // ReadItem allocated the buffer and the caller frees it; by now the event has been unpacked from
  // it.
  free(data);
  // Closed before the restore begins, so the test no longer holds the database open while the job
  // runs.
  EXPECT_EQ(eventsDatabase.Close(), B_OK);

  std::string folder = Temp() + "/restored";
  std::filesystem::create_directory(folder);
  entry_ref ref;
  ASSERT_EQ(B_OK, get_ref_for_path(folder.c_str(), &ref));
  RunRestore(items, &ref, strdup("Home"), event.position, true);
  // The restore is over when no job is running and the main window is the only window left.
  ASSERT_TRUE(pump_events_until(
      [&]() { return app.MainWindow()->RunningJobs() == 0 && BWindow::CountWindows() == 1; }));
  // Files come back under their full original path below the chosen folder, not directly in it.
  EXPECT_EQ("hello", ReadFile(folder + Tree() + "/a.txt"));
}

}  // namespace

namespace {

TEST_F(BackupEndToEndTest, ChoosingTheDefaultCatalogOnTheAutomateTabLeavesItsRecordAlone) {
  WriteFile("a.txt", "hello");
  AddTreeCatalog("Home", true, true);
  // The raw bytes of the file are kept, so that a rewrite of the record that changes a single byte
  // shows up in the comparison below.
  std::string before = ReadFile(SettingsFolder() + "/catalogs.db");

  VeskApplication app;
  ASSERT_EQ(B_OK, app.StartServing());
  ASSERT_TRUE(pump_events_until([&]() { return app.MainWindow() != nullptr; }));
  QList<QPushButton*> automate = app.MainWindow()->View()->widget(1)->findChildren<QPushButton*>();
  ASSERT_FALSE(automate.isEmpty());
  // Page 1 is the Automate tab. Its first button is the one for the catalog, because AutomateView
  // adds that before the one for the time.
  automate[0]->click();
  CatalogChooser* chooser = nullptr;
  ASSERT_TRUE(pump_events_until([&]() {
    for (int32 i = 0; i < BWindow::CountWindows(); i++) {
      // The assignment inside the condition is intended: chooser is set by the window that ends
      // the wait and is null as long as no chooser is found.
      if ((chooser = dynamic_cast<CatalogChooser*>(BWindow::WindowAt(i)))) return true;
    }
    return false;
  }));
  pump_events();
  save_test_picture(chooser->Widget(), "catalog_chooser_automate");
  // Nothing is picked first, so OK accepts the catalog that the chooser has selected by itself.
  click_button(chooser, "OK");
  ASSERT_TRUE(pump_events_until([&]() { return BWindow::CountWindows() == 1; }));
  std::string stored;
  ASSERT_EQ(B_OK, gBackupSettings.FindString("Catalog", stored));
  EXPECT_EQ("Home", stored);
  // The choice belongs in the backup settings alone; the catalog database must be unchanged.
  EXPECT_EQ(before, ReadFile(SettingsFolder() + "/catalogs.db"));
  std::unique_ptr<GCatalog> catalog = LoadCatalog("Home");
  ASSERT_NE(nullptr, catalog);
  EXPECT_TRUE(catalog->verifyAfterBackup);
  // With no name given, the run uses the default catalog just stored; the single event under
  // "Home" shows that it was found.
  EXPECT_EQ(Job::Outcome::kCompleted, RunBackup(nullptr).outcome);
  EXPECT_EQ(1u, Events("Home").size());
}

}  // namespace
