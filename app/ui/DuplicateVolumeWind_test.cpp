/*
 * Tests the volume copy dialog and the window of the running copy by posting the messages that
 * buttons and choosers would send, then running events until the result shows. The fixture
 * replaces the copy starter with one that only records its arguments, so that OK in the dialog
 * copies nothing. The tests of the running copy open RunDVWindow directly, one with a job that
 * waits for Cancel and one with the installed job makers.
 */
#include "app/ui/DuplicateVolumeWind.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <cstdlib>
#include <cstring>

#include "app/ui/AlertRecorder_testutil.h"
#include "app/ui/DuplicateVolumeView.h"
#include "app/ui/JobMakers.h"
#include "app/ui/RunDVWindow.h"
#include "app/ui/UiTest_testutil.h"
#include "app/ui/VeskView.h"
#include "app/ui/VeskWindow.h"
#include "app/ui/VolumeChooser.h"
#include "platform/AppDefs.h"
#include "platform/Message.h"
#include "platform/OS.h"
#include "platform/Volume.h"
#include "store/VolumeInformation.h"

namespace {

// The root volume as the volume chooser reports it.
VolumeInformation* RootVolume() {
  // Takes the device number of "/" from stat; the caller gets null if that fails, and owns the
  // result otherwise.
  struct stat root;
  if (stat("/", &root) != 0) return nullptr;
  BVolume volume(root.st_dev);
  return new VolumeInformation(&volume);
}

// Another volume that is not mounted anywhere.
VolumeInformation* GoneVolume() {
  // Starts as the root volume and then changes name and capacity, so that OK does not refuse the
  // pair as the same volume and finds no mounted volume for it. The old name is freed because the
  // field owns its string.
  VolumeInformation* volume = RootVolume();
  free(volume->name);
  volume->name = strdup("/media/gone");
  volume->capacity += 1;
  return volume;
}

// A copy that shows one name and then waits for Cancel.
class WaitingCopy : public Job {
 public:
  explicit WaitingCopy(JobHost* host) : Job(host) {}
  ~WaitingCopy() override { QuitRequested(); }
  void Start() override { StartWorker(thread_func, "duplicate", this); }

 private:
  // Static, since the worker gets only a void pointer: Start passes the job itself and the cast
  // brings it back. The loop looks for Cancel about every millisecond, as snooze counts in
  // microseconds.
  static int32 thread_func(void* data) {
    WaitingCopy* job = static_cast<WaitingCopy*>(data);
    job->Host()->SetLine(JobLine::kNames, "/media/src/home/user/letters/2026/december.txt");
    while (!job->Host()->Canceled()) snooze(1000);
    return 0;
  }
};

// The arguments of the last start. The volumes are noted only as null or not, since the starter
// deletes them before it returns.
struct Started {
  int count = 0;
  bool verify = false;
  bool sourceMounted = false;
  bool destinationMounted = false;
  std::string sourceName;
  std::string destinationName;
};

class DuplicateVolumeWindTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    BindStores();
    // The starter is shared by all dialogs and holds a pointer to this fixture, so TearDown must
    // take it out again before the fixture goes.
    DuplicateVolumeWind::SetCopyStarter([this](BVolume* source, BVolume* destination, bool verify,
                                               const std::string& sourceName,
                                               const std::string& destinationName) {
      started_.count++;
      started_.verify = verify;
      started_.sourceMounted = source != nullptr;
      started_.destinationMounted = destination != nullptr;
      started_.sourceName = sourceName;
      started_.destinationName = destinationName;
      // The starter takes the volumes over, so it has to delete them even though it copies
      // nothing.
      delete source;
      delete destination;
    });
  }
  void TearDown() override {
    DuplicateVolumeWind::SetCopyStarter(nullptr);
    RunDVWindow::SetJobMaker(nullptr);
    close_all_windows();
    UiTest::TearDown();
  }

  DuplicateVolumeWind* Open() {
    DuplicateVolumeWind* window = new DuplicateVolumeWind(BRect(120, 80, 495, 290));
    window->Show();
    return window;
  }
  // Stands in for the volume chooser's answer. The window takes the volume over, so a test must
  // not use or delete it afterwards; the events run here so that the choice is in place on return.
  void Choose(DuplicateVolumeWind* window, uint32 what, VolumeInformation* volume) {
    BMessage chosen(what);
    chosen.AddPointer("volume", volume);
    window->PostMessage(&chosen);
    pump_events();
  }

  Started started_;
};

TEST_F(DuplicateVolumeWindTest, TheDialogShowsItsChoicesAndRefusesIncompleteOnes) {
  DuplicateVolumeWind* window = Open();
  EXPECT_EQ("Copy one volume to another", window->Title());
  DuplicateVolumeView* view = window->View();
  EXPECT_EQ("None selected", view->SourceLine()->text().toStdString());
  EXPECT_EQ("None selected", view->DestinationLine()->text().toStdString());
  // Both edges of a BRect count: 210 to 350 is 141 pixels wide and 20 to 50 is 31 high.
  EXPECT_EQ(QRect(210, 20, 141, 31), view->SourceLine()->geometry());
  EXPECT_FALSE(view->VerifyBox()->isChecked());
  EXPECT_TRUE(view->VerifyBox()->font().bold());
  EXPECT_TRUE(view->OKButton()->isDefault());
  pump_events();
  save_test_picture(window->Widget(), "duplicate_volume_window");

  // The cases share one window and build on each other, so their order matters: the second adds a
  // source to the empty dialog, and the third replaces that source and adds a destination.
  struct Case {
    const char* name;
    VolumeInformation* source;
    VolumeInformation* destination;
    std::string alert;
    QMessageBox::Icon icon;
  } cases[] = {
      {"nothing chosen", nullptr, nullptr, "You must choose both a source and destination volume.",
       QMessageBox::Information},
      {"only a source", RootVolume(), nullptr,
       "You must choose both a source and destination volume.", QMessageBox::Information},
      {"the same volume twice", RootVolume(), RootVolume(),
       "The source and destination volumes are the same.", QMessageBox::Critical},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.source != nullptr) Choose(window, 'VolS', c.source);
    if (c.destination != nullptr) Choose(window, 'VolD', c.destination);
    // Made anew for each case, so that Alerts()[0] is this case's alert and not an earlier one.
    AlertRecorder alerts(c.destination != nullptr ? "duplicate_volume_same_alert" : "");
    window->PostMessage('  OK');
    ASSERT_TRUE(pump_events_until([&]() { return !alerts.Alerts().empty(); }));
    EXPECT_EQ(alerts.Alerts()[0].title, "Error");
    EXPECT_EQ(alerts.Alerts()[0].text, c.alert);
    EXPECT_EQ(alerts.Alerts()[0].icon, c.icon);
    EXPECT_FALSE(window_is_gone(window));
  }
  // Checked after all the cases: none of the refused attempts may have reached the starter.
  EXPECT_EQ(started_.count, 0);
}

TEST_F(DuplicateVolumeWindTest, OKStartsTheCopyOfTheChosenVolumesAndCloses) {
  DuplicateVolumeWind* window = Open();
  Choose(window, 'VolS', RootVolume());
  Choose(window, 'VolD', GoneVolume());
  // A message without a volume changes nothing.
  window->PostMessage('VolD');
  pump_events();
  EXPECT_EQ("/media/gone", window->View()->DestinationLine()->text().toStdString());
  // A real click on the box, so that the whole path is tested: toggled posts 'tVry' and the window
  // flips its flag from false to true.
  window->View()->VerifyBox()->click();
  pump_events();
  EXPECT_TRUE(window->Verify());
  window->PostMessage('  OK');
  ASSERT_TRUE(pump_events_until([&]() { return window_is_gone(window); }));
  EXPECT_EQ(started_.count, 1);
  EXPECT_TRUE(started_.verify);
  EXPECT_TRUE(started_.sourceMounted);
  EXPECT_FALSE(started_.destinationMounted);  // the running copy finds that out
  EXPECT_EQ(started_.destinationName, "/media/gone");
}

TEST_F(DuplicateVolumeWindTest, TheSourceButtonOpensAVolumeChooser) {
  DuplicateVolumeWind* window = Open();
  window->PostMessage('DupS');
  ASSERT_TRUE(pump_events_until([&]() { return find_window<VolumeChooser>() != nullptr; }));
}

TEST_F(DuplicateVolumeWindTest, TheMainWindowsCopyButtonOpensTheDialog) {
  VeskWindow* main = new VeskWindow(BRect(100, 80, 550, 400));
  main->Show();
  // The buttons are taken from the first tab by position, so the count and the label are checked
  // before the third one is clicked.
  QList<QPushButton*> buttons = main->View()->widget(0)->findChildren<QPushButton*>();
  ASSERT_EQ(4, buttons.size());
  EXPECT_EQ("Copy", buttons[2]->text().toStdString());
  EXPECT_TRUE(buttons[2]->isEnabled());
  buttons[2]->click();
  DuplicateVolumeWind* dialog = nullptr;
  // The assignment inside the condition keeps the window found, for the check of its frame below.
  ASSERT_TRUE(pump_events_until([&]() { return (dialog = find_window<DuplicateVolumeWind>()); }));
  EXPECT_EQ(BRect(120, 80, 495, 290), dialog->Frame());
}

TEST_F(DuplicateVolumeWindTest, TheRunningCopyShowsItsLines) {
  bool verifySeen = false;
  // The maker gets the volumes to own and deletes them; here both are null, which delete accepts.
  RunDVWindow::SetJobMaker([&](JobHost* host, BVolume* source, BVolume* destination, bool verify,
                               const std::string&, const std::string&) -> std::unique_ptr<Job> {
    verifySeen = verify;
    delete source;
    delete destination;
    return std::make_unique<WaitingCopy>(host);
  });
  RunDVWindow* window = new RunDVWindow(BRect(80, 60, 380, 180), nullptr, nullptr, true);
  window->Show();
  // Checked without running events first, so the job has to be made by the time Show returns.
  EXPECT_TRUE(verifySeen);
  EXPECT_EQ("Copy Running", window->Title());
  EXPECT_EQ("Currently copying:", window->View()->LineText(JobLine::kOperation).toStdString());
  // The worker sets this line from its own thread, so the test has to wait for it to show.
  ASSERT_TRUE(pump_events_until(
      [&]() { return window->View()->LineText(JobLine::kNames).contains("december"); }));
  save_test_picture(window->Widget(), "run_dv_window");
  window->PostMessage('Cncl');
  ASSERT_TRUE(pump_events_until([&]() { return window_is_gone(window); }));
}

TEST_F(DuplicateVolumeWindTest, TheRunningCopyEndsAtOnceWithoutItsVolume) {
  // The real job makers are needed here, as the test depends on the copy job's own check for a
  // missing volume.
  InstallJobMakers();
  struct stat root;
  ASSERT_EQ(stat("/", &root), 0);
  AlertRecorder alerts("run_dv_missing_alert");
  // The destination is no longer mounted: the real copy job ends at once.
  RunDVWindow* window = new RunDVWindow(BRect(80, 60, 380, 180), new BVolume(root.st_dev), nullptr,
                                        false, "/", "/media/gone");
  window->Show();
  // No Cancel is posted: the window has to close by itself once the job has ended.
  ASSERT_TRUE(pump_events_until([&]() { return window_is_gone(window); }));
  ASSERT_EQ(alerts.Alerts().size(), 1u);
  // The null destination cannot name itself, so the text depends on the name passed beside it.
  EXPECT_EQ(alerts.Alerts()[0].text, "Volume /media/gone is missing. Are you sure its mounted?");
}

}  // namespace
