// What the tests of Vesk's windows share: a private user (settings, data
// and runtime folders under /tmp, the string table loaded), window
// pictures, and answering panels and alerts.
#pragma once

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "app/kit/KitTest_testutil.h"
#include "platform/RuntimeDirectory_testutil.h"

class BFilePanel;

class UiTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The folders of the private user.
  std::string configHome_;
  std::string dataHome_;
  std::string SettingsFolder() const { return configHome_ + "/Tandro Backup Settings"; }

  // Binds the item store and the three settings stores to SettingsFolder()
  // (made when missing), as the start-up does.
  void BindStores();

 private:
  std::string root_;
  std::unique_ptr<ScopedRuntimeDirectory> runtime_;
};

// The file panel showing now, or null.
BFilePanel* find_showing_panel();
// Closes every window and alert that is still open.
void close_all_windows();
