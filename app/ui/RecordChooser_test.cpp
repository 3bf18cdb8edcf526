/*
 * Drives the choosers through their real buttons and checks what reaches the window that opened
 * them. The fixture opens a recording window as the target; a test stores records, shows a
 * chooser, clicks, and pumps the event loop until the message or the closing is seen. Records have
 * to be stored before the chooser is made, because its constructor loads the list. The tests also
 * cover the kept frame, refusals without a selection, and closing by the close box.
 */
#include "app/ui/RecordChooser.h"

#include <gtest/gtest.h>

#include <QPushButton>
#include <functional>

#include "app/ui/CatalogChooser.h"
#include "app/ui/EditorTest_testutil.h"
#include "app/ui/MediaChooser.h"
#include "app/ui/RecordListView.h"
#include "app/ui/SelectorChooser.h"
#include "app/ui/UiTest_testutil.h"
#include "app/ui/VolumeChooser.h"
#include "settings/GPreferences.h"
#include "store/DeviceDiscovery.h"
#include "store/VolumeInformation.h"

namespace {

class ChooserTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    BindStores();
    // This window stays open throughout a test, so a window count of 1 means that the chooser has
    // gone.
    receiver_ = new RecordingWindow();
  }
  // Selects exactly the rows.
  static void Select(RecordListView* list, std::initializer_list<int> rows) {
    // The chooser starts with row 0 selected, which would otherwise stay in the selection.
    list->clearSelection();
    for (int row : rows) list->item(row)->setSelected(true);
  }
  RecordingWindow* receiver_;
};

TEST_F(ChooserTest, TheCatalogChooserReportsTheSelectedNamesJoined) {
  store_catalog("Home", "all files", "disk");
  store_catalog("Work", "all files", "disk");
  // A third catalog is left unselected, to show that only chosen names are reported.
  store_catalog("Photos", "all files", "disk");
  CatalogChooser* chooser = new CatalogChooser(BRect(120, 80, 500, 320), receiver_);
  chooser->Show();
  RecordListView* list = chooser->List();
  ASSERT_EQ(3, list->CountRecords());
  EXPECT_EQ("Catalog Chooser", chooser->Title());
  EXPECT_EQ(std::vector<int>{0}, list->SelectedIndexes());  // the first, at first
  // The list follows the database's walk order, which need not be the order of storing, so the
  // rows are looked up by name.
  int home = -1, work = -1;
  for (int i = 0; i < 3; i++) {
    if (list->item(i)->text() == "Home") home = i;
    if (list->item(i)->text() == "Work") work = i;
  }
  Select(list, {std::min(home, work), std::max(home, work)});
  save_test_picture(chooser->Widget(), "catalog_chooser");
  click_button(chooser, "OK");
  // The click only starts the work; the report arrives through the event loop.
  ASSERT_TRUE(pump_events_until([&]() { return !receiver_->received.empty(); }));
  const char* joined = nullptr;
  ASSERT_EQ(B_OK, receiver_->received[0].FindString("catalog", &joined));
  EXPECT_EQ('Ctlg', receiver_->received[0].what);
  // Names are joined in row order: with Home in row 2 and Work in row 0 the result is "Work,Home".
  std::string expected = home < work ? "Home,Work" : "Work,Home";
  EXPECT_EQ(expected, joined);
  EXPECT_TRUE(pump_events_until([&]() { return BWindow::CountWindows() == 1; }));
  BRect frame;
  // Quitting stored the frame under the chooser's class name.
  EXPECT_EQ(B_OK, gWindSettings.FindRect("CatalogChooser", frame));
}

TEST_F(ChooserTest, AChooserReopensAtItsKeptFrameAndItsListFollowsTheSize) {
  // The kept frame is 500 by 400, while the constructor is given 380 by 240, so a match proves
  // that the kept one won.
  gWindSettings.AddRect("MediaChooser", BRect(200, 100, 700, 500));
  MediaChooser* chooser = new MediaChooser(BRect(120, 80, 500, 320), receiver_);
  chooser->Show();
  pump_events();
  EXPECT_EQ(BRect(200, 100, 700, 500), chooser->Frame());
  // The list spans 10 to 500 - 10 = 490 across and 10 to 400 - 50 = 350 down. QRect counts both
  // end pixels, which gives 481 by 341.
  EXPECT_EQ(QRect(10, 10, 481, 341), chooser->List()->geometry());
  EXPECT_NE(nullptr, find_button(chooser, "OK"));
  // OK sits 80 from the right and 40 from the bottom: 500 - 80 = 420 and 400 - 40 = 360.
  EXPECT_EQ(QPoint(420, 360), find_button(chooser, "OK")->pos());
}

TEST_F(ChooserTest, JoinedNamesStopBeforeTheLimitWithWholeNames) {
  std::string name500(500, 'a'), name600(600, 'b');
  EXPECT_EQ("Home,Work", CatalogChooser::JoinNames({"Home", "Work"}));
  // Together they would need 500 + 1 + 600 = 1101 characters, so the second name is left out
  // whole, and no comma trails the first.
  EXPECT_EQ(name500, CatalogChooser::JoinNames({name500, name600}));
  std::string name511(511, 'c');
  // 511 + 1 + 511 = 1023 characters still fit, comma included.
  EXPECT_EQ(1023u, CatalogChooser::JoinNames({name511, name511}).size());
}

TEST_F(ChooserTest, ChoosersWithNothingSelectedSayWhyAndStayOpen) {
  store_catalog("Home", "all files", "disk");
  // The selector chooser is absent from the cases because its OK closes without a report, as a
  // later test shows.
  store_file_media("disk", "/tmp/backup");
  struct Case {
    BWindow* window;
    RecordListView* list;
    const char* text;
  };
  CatalogChooser* catalogs = new CatalogChooser(BRect(120, 80, 500, 320), receiver_);
  MediaChooser* media = new MediaChooser(BRect(120, 80, 500, 320), receiver_);
  VolumeChooser* volumes = new VolumeChooser(receiver_, 'SrcV');
  Case cases[] = {
      {catalogs, catalogs->List(), "You must select a catalog or Cancel"},
      {media, media->List(), "You must select a media item or Cancel"},
      {volumes, volumes->List(), "You must choose a volume from the list or Cancel."},
  };
  for (const Case& c : cases) {
    c.window->Show();
    c.list->clearSelection();
    // A fresh answerer for each case keeps texts[0] the alert of this very click.
    AlertAnswerer answerer;
    click_button(c.window, "OK");
    ASSERT_TRUE(pump_events_until([&]() { return !answerer.texts.empty(); })) << c.text;
    EXPECT_EQ(c.text, answerer.texts[0]);
    // Gives a quit that was posted by mistake the chance to arrive before the check that the
    // window is still open.
    pump_events();
    EXPECT_FALSE(c.window->IsQuitting());
  }
  EXPECT_TRUE(receiver_->received.empty());
}

TEST_F(ChooserTest, TheCloseBoxIsCancelWithOrWithoutASelection) {
  store_catalog("Home", "all files", "disk");
  store_file_media("disk", "/tmp/backup");
  // With a row selected, closing must still report nothing; with none selected, it must not raise
  // the alert that OK would.
  for (bool selected : {false, true}) {
    SCOPED_TRACE(selected ? "selected" : "nothing selected");
    // Factories, not ready windows, so that one chooser at a time is open and the count below
    // falls back to 1.
    std::function<RecordChooser*()> makers[] = {
        [&]() { return new CatalogChooser(BRect(120, 80, 500, 320), receiver_); },
        [&]() { return new MediaChooser(BRect(120, 80, 500, 320), receiver_); },
        [&]() { return new SelectorChooser(BRect(120, 80, 500, 320), receiver_); }};
    for (const auto& make : makers) {
      RecordChooser* chooser = make();
      chooser->Show();
      pump_events();
      if (!selected) chooser->List()->clearSelection();
      AlertAnswerer answerer;
      chooser->Widget()->close();
      ASSERT_TRUE(pump_events_until([&]() { return BWindow::CountWindows() == 1; }));
      pump_events();
      // The streamed text is evaluated only when the expectation fails, so texts[0] is not read
      // from an empty vector.
      EXPECT_TRUE(answerer.texts.empty()) << answerer.texts[0];
    }
  }
  EXPECT_TRUE(receiver_->received.empty());
}

TEST_F(ChooserTest, TheMediaChooserReportsTheMediaName) {
  store_file_media("disk", "/tmp/backup");
  MediaChooser* chooser = new MediaChooser(BRect(120, 80, 500, 320), receiver_);
  chooser->Show();
  EXPECT_EQ("Media Chooser", chooser->Title());
  save_test_picture(chooser->Widget(), "media_chooser");
  click_button(chooser, "OK");
  ASSERT_TRUE(pump_events_until([&]() { return !receiver_->received.empty(); }));
  EXPECT_EQ('Meda', receiver_->received[0].what);
  const char* name = nullptr;
  ASSERT_EQ(B_OK, receiver_->received[0].FindString("media", &name));
  // Wrapping the literal in std::string compares the characters; two char pointers would be
  // compared by address.
  EXPECT_EQ(std::string("disk"), name);
}

TEST_F(ChooserTest, TheSelectorChooserOffersAllFilesWithoutADatabaseAndJustCloses) {
  // No selector is stored, so the single row comes from the fallback in RecordFamily::Load.
  SelectorChooser* chooser = new SelectorChooser(BRect(120, 80, 500, 320), receiver_);
  chooser->Show();
  ASSERT_EQ(1, chooser->List()->CountRecords());
  EXPECT_EQ("all files", chooser->List()->item(0)->text().toStdString());
  save_test_picture(chooser->Widget(), "selector_chooser");
  click_button(chooser, "OK");
  EXPECT_TRUE(pump_events_until([&]() { return BWindow::CountWindows() == 1; }));
  EXPECT_TRUE(receiver_->received.empty());
}

TEST_F(ChooserTest, TheVolumeChooserSendsACopyOfTheChosenVolume) {
  VolumeChooser* chooser = new VolumeChooser(receiver_, 'DstV');
  chooser->Show();
  EXPECT_EQ("Volume Chooser", chooser->Title());
  save_test_picture(chooser->Widget(), "volume_chooser");
  // Other tests mount and unmount images beside this one, so only the first
  // volume (the root, listed first) is compared, not the whole list.
  MList<VolumeInformation*>* offered = MakeQueryVolumeList();
  int32 count = offered->CountItems();
  // Only whether there are volumes at all is compared, since the exact count may change between
  // the two queries.
  ASSERT_EQ(count > 0, chooser->List()->CountRecords() > 0);
  if (count == 0) {
    // GTEST_SKIP returns from the test, so the list must be freed first.
    DeleteVolumeList(offered);
    GTEST_SKIP() << "no query-capable volume mounted here";
  }
  click_button(chooser, "OK");
  ASSERT_TRUE(pump_events_until([&]() { return !receiver_->received.empty(); }));
  EXPECT_EQ('DstV', receiver_->received[0].what);
  void* pointer = nullptr;
  ASSERT_EQ(B_OK, receiver_->received[0].FindPointer("volume", &pointer));
  auto* volume = static_cast<VolumeInformation*>(pointer);
  // Row 0 was preselected, so the reported volume must equal the first one offered. It is compared
  // by value because the message carries a copy.
  EXPECT_TRUE(*volume == *offered->ItemAt(0));
  // The message holds only an address; the receiver has to delete the copy.
  delete volume;
  DeleteVolumeList(offered);
}

}  // namespace
