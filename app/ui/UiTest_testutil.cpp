/*
 * Redirects the settings and data folders through environment variables to a fresh directory and
 * resets the shared state afterwards. SetUp has to run before code looks up those folders, and
 * BindStores after it, for tests that need the stores. TearDown closes the windows while their
 * frame store is still set, then lets go of the stores, and removes the directory last.
 */
#include "app/ui/UiTest_testutil.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <cstdlib>
#include <filesystem>

#include "app/kit/FilePanel.h"
#include "app/kit/Window.h"
#include "app/ui/SettingsFrameStore.h"
#include "platform/Path.h"
#include "settings/GPreferences.h"
#include "settings/StringTable.h"
#include "store/GDatabase.h"

void UiTest::SetUp() {
  // A writable array, because mkdtemp replaces the X's in place.
  char pattern[] = "/tmp/vesk-ui-XXXXXX";
  ASSERT_NE(nullptr, mkdtemp(pattern));
  root_ = pattern;
  configHome_ = root_ + "/config";
  dataHome_ = root_ + "/data";
  std::filesystem::create_directories(configHome_);
  std::filesystem::create_directories(dataHome_);
  setenv("XDG_CONFIG_HOME", configHome_.c_str(), 1);
  setenv("XDG_DATA_HOME", dataHome_.c_str(), 1);
  runtime_ = std::make_unique<ScopedRuntimeDirectory>();
  ASSERT_EQ(B_OK, LoadStringTable("/nonexistent"));
}

void UiTest::TearDown() {
  close_all_windows();
  set_window_frame_store(nullptr);
  GDatabase::ForgetRoot();
  runtime_.reset();
  std::filesystem::remove_all(root_);
}

void UiTest::BindStores() {
  std::filesystem::create_directories(SettingsFolder());
  BPath folder(SettingsFolder().c_str());
  EXPECT_EQ(GDatabase::Initialize(folder), B_OK);
  gWindSettings.Init(folder);
  gBackupSettings.Init(folder);
  gDaemonSettings.Init(folder);
  // Static, because the pointer set below is used after this method returns.
  static SettingsFrameStore frames;
  set_window_frame_store(&frames);
}

BFilePanel* find_showing_panel() {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    QFileDialog* dialog = qobject_cast<QFileDialog*>(widget);
    if (dialog != nullptr && dialog->isVisible()) {
      return static_cast<BFilePanel*>(dialog->property("BFilePanel").value<void*>());
    }
  }
  return nullptr;
}

void close_all_windows() {
  // Takes the first window each time, since the list shrinks as windows quit; pumping events lets
  // each one finish. Alerts are message boxes outside this list, hence the second loop.
  while (BWindow::CountWindows() > 0) {
    BWindow* window = BWindow::WindowAt(0);
    window->Quit();
    pump_events();
  }
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (QMessageBox* box = qobject_cast<QMessageBox*>(widget)) box->close();
  }
  pump_events();
}
