/*
 * Tests the main window through its widgets and messages: what the tabs show, what the buttons
 * open and what reaches the settings stores. The labels are filled when the window is built, so
 * tests put settings, locale and string table in place before they open one. Messages are handled
 * later than they are posted, so a test pumps events until the expected state appears. The second
 * fixture loads a translation for each case and checks that words and geometry follow it.
 */
#include "app/ui/VeskWindow.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QFontMetrics>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTime>
#include <filesystem>

#include "app/ui/AutomateView.h"
#include "app/ui/CatalogChooser.h"
#include "app/ui/EditorTest_testutil.h"
#include "app/ui/UiTest_testutil.h"
#include "app/ui/VeskView.h"
#include "platform/AppDefs.h"
#include "settings/GPreferences.h"
#include "settings/StringTable.h"

namespace {

class VeskWindowTest : public UiTest {
 protected:
  // The window reads and writes the global settings stores, so they are bound before any test
  // opens one.
  void SetUp() override {
    UiTest::SetUp();
    BindStores();
  }
  VeskWindow* Open() {
    VeskWindow* window = new VeskWindow(BRect(100, 80, 550, 400));
    window->Show();
    return window;
  }
  QString LabelText(VeskWindow* window, const char* name) {
    QLabel* label = window->Widget()->findChild<QLabel*>(name);
    // A missing label gives a text that no test expects, so the comparison fails with a readable
    // message instead of following a null pointer.
    return label != nullptr ? label->text() : QString("<missing>");
  }
};

TEST_F(VeskWindowTest, FourTabsWithTheirButtonsAndLabels) {
  VeskWindow* window = Open();
  EXPECT_EQ("Tandro Backup", window->Title());
  EXPECT_EQ(BRect(100, 80, 550, 400), window->Frame());
  QTabWidget* tabs = window->View();
  ASSERT_EQ(4, tabs->count());
  const char* labels[] = {"Immediate", "Automate", "Tools", "Special"};
  const char* pictures[] = {"main_window_immediate", "main_window_automate", "main_window_tools",
                            "main_window_special"};
  // Each tab is made current and drawn before its picture is taken.
  for (int i = 0; i < 4; i++) {
    EXPECT_EQ(labels[i], tabs->tabText(i).toStdString());
    tabs->setCurrentIndex(i);
    pump_events();
    save_test_picture(window->Widget(), pictures[i]);
  }
  // The Immediate tab: four buttons in the left column, a label right of each.
  QWidget* immediate = tabs->widget(0);
  QList<QPushButton*> buttons = immediate->findChildren<QPushButton*>();
  ASSERT_EQ(4, buttons.size());
  // The first and fourth buttons are 150 apart, which puts the four rows 50 apart: 70, 120, 170
  // and 220.
  EXPECT_EQ(QRect(40, 70, 101, 31), buttons[0]->geometry());
  EXPECT_EQ("Backup", buttons[0]->text().toStdString());
  EXPECT_EQ(QRect(40, 220, 101, 31), buttons[3]->geometry());
  QList<QLabel*> rowLabels = immediate->findChildren<QLabel*>();
  ASSERT_EQ(4, rowLabels.size());
  EXPECT_EQ(QRect(160, 65, 241, 31), rowLabels[0]->geometry());
  EXPECT_EQ(14, rowLabels[0]->font().pixelSize());
  EXPECT_TRUE(rowLabels[0]->font().bold());
  // Tools: Repair, Restart, Empty and Tape.
  QList<QPushButton*> tools = tabs->widget(2)->findChildren<QPushButton*>();
  ASSERT_EQ(4, tools.size());
  EXPECT_TRUE(tools[0]->isEnabled());
  EXPECT_TRUE(tools[1]->isEnabled());
  EXPECT_TRUE(tools[2]->isEnabled());
  EXPECT_TRUE(tools[3]->isEnabled());
}

TEST_F(VeskWindowTest, TheAutomateTabShowsTheStoredSettings) {
  gBackupSettings.AddString("Catalog", "Home");
  // The days are single bits: 21 is Monday, 19 Wednesday and 17 Friday. The hour starts at bit 8
  // and the minute takes the lowest bits, so 21 and 5 mean 21:05.
  gDaemonSettings.AddInt32("When", (1 << 21) | (1 << 19) | (1 << 17) | (21 << 8) | 5);
  gDaemonSettings.AddInt32("Automatically", 1);
  // The label uses the default locale, so it is fixed before the window opens. On the American
  // clock 21:05 reads as 9:05, and the system's locale is put back below.
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  VeskWindow* window = Open();
  EXPECT_EQ("Home", LabelText(window, "AutomateView_Catalog").toStdString());
  // The days in words after the time on the locale's clock.
  QString when = LabelText(window, "AutomateView_When");
  EXPECT_TRUE(when.startsWith(QLocale().toString(QTime(21, 5), QLocale::ShortFormat)))
      << when.toStdString();
  EXPECT_TRUE(when.contains("9:05")) << when.toStdString();
  EXPECT_TRUE(when.endsWith(QString::fromUtf8(" \xE2\x80\x94 Monday, Wednesday, Friday")))
      << when.toStdString();
  QLocale::setDefault(QLocale::system());
  QCheckBox* box = window->Widget()->findChild<QCheckBox*>("AutomateView_Auto");
  ASSERT_NE(nullptr, box);
  EXPECT_TRUE(box->isChecked());
  EXPECT_EQ(QRect(110, 245, 291, 31), box->geometry());
}

TEST_F(VeskWindowTest, WithoutSettingsTheAutomateTabSaysSo) {
  VeskWindow* window = Open();
  EXPECT_EQ("None selected", LabelText(window, "AutomateView_Catalog").toStdString());
  EXPECT_EQ("<time not set>", LabelText(window, "AutomateView_When").toStdString());
  EXPECT_FALSE(window->Widget()->findChild<QCheckBox*>("AutomateView_Auto")->isChecked());
}

TEST_F(VeskWindowTest, TheCheckBoxTogglesAutomatically) {
  VeskWindow* window = Open();
  QCheckBox* box = window->Widget()->findChild<QCheckBox*>("AutomateView_Auto");
  // Starts at a value that is never stored, so that the waits below can succeed only after a real
  // write.
  int32 value = -1;
  box->click();
  ASSERT_TRUE(pump_events_until(
      [&]() { return gDaemonSettings.FindInt32("Automatically", value) == B_OK && value == 1; }));
  // The second click starts from a stored 1, where the first started from no setting at all;
  // between them they cover both ways into the toggle.
  box->click();
  ASSERT_TRUE(pump_events_until(
      [&]() { return gDaemonSettings.FindInt32("Automatically", value) == B_OK && value == 0; }));
  EXPECT_FALSE(box->isChecked());
}

TEST_F(VeskWindowTest, AnswersOfTheChooserAndTheScheduleEditorAreStoredAndShown) {
  VeskWindow* window = Open();
  BMessage catalog('Ctlg');
  catalog.AddString("catalog", "Work");
  window->PostMessage(&catalog);
  BMessage time('TmCh');
  // Monday's bit and hour 12 with no minutes: Monday at 12:00.
  time.AddInt32("time", (1 << 21) | (12 << 8));
  window->PostMessage(&time);
  // These two arrive after the good messages. They must not replace the stored catalog or time
  // with empty values.
  window->PostMessage('Ctlg');  // without its field: ignored
  window->PostMessage('TmCh');
  ASSERT_TRUE(pump_events_until(
      [&]() { return LabelText(window, "AutomateView_When").endsWith("Monday"); }));
  EXPECT_EQ("Work", LabelText(window, "AutomateView_Catalog").toStdString());
  std::string stored;
  ASSERT_EQ(B_OK, gBackupSettings.FindString("Catalog", stored));
  EXPECT_EQ("Work", stored);
  int32 when = 0;
  ASSERT_EQ(B_OK, gDaemonSettings.FindInt32("When", when));
  EXPECT_EQ((1 << 21) | (12 << 8), when);
}

TEST_F(VeskWindowTest, TheCatalogButtonOpensTheChooserWhoseAnswerIsStored) {
  // The chooser needs a catalog to offer, so one is stored before it opens.
  store_catalog("Home", "all files", "disk");
  VeskWindow* window = Open();
  QList<QPushButton*> automate = window->View()->widget(1)->findChildren<QPushButton*>();
  ASSERT_FALSE(automate.isEmpty());
  ASSERT_TRUE(automate[0]->isEnabled());
  automate[0]->click();
  CatalogChooser* chooser = nullptr;
  ASSERT_TRUE(pump_events_until([&]() {
    for (int32 i = 0; i < BWindow::CountWindows(); i++) {
      // The cast is non-null only for the chooser, so the main window is passed over, and the
      // assignment keeps the pointer for the checks below.
      if ((chooser = dynamic_cast<CatalogChooser*>(BWindow::WindowAt(i)))) return true;
    }
    return false;
  }));
  EXPECT_EQ(BRect(120, 80, 500, 320), chooser->Frame());
  click_button(chooser, "OK");
  ASSERT_TRUE(
      pump_events_until([&]() { return LabelText(window, "AutomateView_Catalog") == "Home"; }));
  std::string stored;
  ASSERT_EQ(B_OK, gBackupSettings.FindString("Catalog", stored));
  EXPECT_EQ("Home", stored);
}

TEST_F(VeskWindowTest, TheSpecialTabOpensTheThreeLists) {
  VeskWindow* window = Open();
  QList<QPushButton*> special = window->View()->widget(3)->findChildren<QPushButton*>();
  ASSERT_EQ(4, special.size());
  const char* titles[] = {"Catalogs", "Selectors", "Media"};
  // Only the three list buttons are clicked; the fourth, About, is meant for the application and
  // opens no list.
  for (int i = 0; i < 3; i++) {
    ASSERT_TRUE(special[i]->isEnabled());
    special[i]->click();
    ASSERT_TRUE(pump_events_until([&]() { return BWindow::CountWindows() == 2; })) << titles[i];
    // The main window holds place 0, so the new list is at 1. Each list is cancelled and gone
    // before the next click, or the count of two would be met by the wrong window.
    BWindow* list = BWindow::WindowAt(1);
    EXPECT_EQ(titles[i], list->Title());
    EXPECT_EQ(BRect(120, 80, 500, 340), list->Frame());
    click_button(list, "Cancel");
    ASSERT_TRUE(pump_events_until([&]() { return BWindow::CountWindows() == 1; }));
  }
}

TEST_F(VeskWindowTest, ClosingIsRefusedWhileJobsRunAndStoresTheFrameAfterwards) {
  VeskWindow* window = Open();
  // Two opened and one closed leave one job running, which shows that the window counts jobs and
  // does not just remember that one was started.
  window->PostMessage('ABRw');
  window->PostMessage('ABRw');
  window->PostMessage('SBRw');
  ASSERT_TRUE(pump_events_until([&]() { return window->RunningJobs() == 1; }));
  window->PostMessage(B_QUIT_REQUESTED);
  pump_events();
  EXPECT_FALSE(window->IsQuitting());
  EXPECT_FALSE(window->IsHidden());
  // Messages are handled in the order they were posted, so the count is back at 0 when the second
  // quit request arrives.
  window->PostMessage('SBRw');
  window->PostMessage(B_QUIT_REQUESTED);
  ASSERT_TRUE(pump_events_until([&]() { return BWindow::CountWindows() == 0; }));
  BRect frame;
  // The frame is stored only by a close that was agreed to.
  ASSERT_EQ(B_OK, gWindSettings.FindRect("VeskWindow", frame));
  EXPECT_EQ(BRect(100, 80, 550, 400), frame);
}

}  // namespace

namespace {

// Adds translations to the window tests. The string table is global, so TearDown replaces it
// before the base class cleans up.
class TranslatedWindowTest : public VeskWindowTest {
 protected:
  void Load(const char* language) {
    std::string folder = configHome_ + "/program-" + language;
    std::filesystem::create_directories(folder);
    // Each language has its own folder, in which the file must be called "language". Overwriting
    // is allowed because a test may load the same language more than once.
    std::filesystem::copy_file(
        std::string(TANDRO_BUILD_DIR) + "/app/languages/" + language + ".language",
        folder + "/language", std::filesystem::copy_options::overwrite_existing);
    ASSERT_EQ(B_OK, LoadStringTable(folder.c_str()));
  }
  void TearDown() override {
    LoadStringTable("/nonexistent");
    VeskWindowTest::TearDown();
  }
};

TEST_F(TranslatedWindowTest, JapaneseWidensTheAutomateButtonsAndTheTabs) {
  Load("ja");
  ASSERT_EQ(2, languageFileUsed);
  VeskWindow* window = new VeskWindow(BRect(80, 80, 590, 420));
  window->Show();
  QTabWidget* tabs = window->View();
  tabs->setCurrentIndex(1);
  pump_events();
  save_test_picture(window->Widget(), "main_window_automate_japanese");
  QList<QPushButton*> buttons = tabs->widget(1)->findChildren<QPushButton*>();
  ASSERT_EQ(2, buttons.size());
  // In Japanese the buttons are 151 wide, from 20 to 170, so the catalog label starts at 180 to
  // stay clear of them.
  EXPECT_EQ(QRect(20, 80, 151, 31), buttons[0]->geometry());
  EXPECT_EQ(QRect(180, 75, 171, 31),
            window->Widget()->findChild<QLabel*>("AutomateView_Catalog")->geometry());
  QTabBar* bar = tabs->tabBar();
  // Different labels would normally give different widths; equal ones show that the widest label
  // sets the size for all the tabs.
  for (int i = 1; i < 4; i++) EXPECT_EQ(bar->tabRect(0).width(), bar->tabRect(i).width()) << i;
}

// Each case gives a language, a locale and a packed time, and the whole text expected for them.
// The words come from the string table and the clock from the locale. In the second case bit 22 is
// Sunday and 7 and 30 give 07:30; the third has no day bit, so the label asks for days; 0x7F
// shifted by 16 sets all seven days, bits 16 to 22.
TEST_F(TranslatedWindowTest, TheScheduleIsInTheInterfacesWordsOnTheLocalesClock) {
  struct Case {
    const char* language;
    QLocale locale;
    uint32 when;
    const char* shown;
  } cases[] = {
      {"fr", QLocale(QLocale::French, QLocale::France), (1u << 21) | (1u << 17) | (21u << 8) | 5,
       "21:05 \xE2\x80\x94 Lundi, Vendredi"},
      {"de", QLocale(QLocale::German, QLocale::Germany), (1u << 22) | (7u << 8) | 30,
       "07:30 \xE2\x80\x94 Sonntag"},
      {"fr", QLocale(QLocale::French, QLocale::France), 12u << 8,
       "12:00 \xE2\x80\x94 Choisissez un ou plusieurs jours"},
      // Every day: the full names would not fit, the short ones do.
      {"de", QLocale(QLocale::German, QLocale::Germany), (0x7Fu << 16) | (23u << 8),
       "23:00 \xE2\x80\x94 Son, Mon, Die, Mit, Don, Fre, Sam"},
      {"ja", QLocale(QLocale::Japanese, QLocale::Japan), (0x7Fu << 16) | (23u << 8),
       "23:00 \xE2\x80\x94 \xE6\x97\xA5, \xE6\x9C\x88, \xE7\x81\xAB, \xE6\xB0\xB4, "
       "\xE6\x9C\xA8, \xE9\x87\x91, \xE5\x9C\x9F"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    Load(c.language);
    QLocale::setDefault(c.locale);
    // Language, locale and time all have to be in place before the window is made, since its label
    // is written then.
    gDaemonSettings.AddInt32("When", static_cast<int32>(c.when));
    VeskWindow* window = new VeskWindow(BRect(80, 80, 590, 430));
    window->Show();
    QLabel* label = window->Widget()->findChild<QLabel*>("AutomateView_When");
    ASSERT_NE(nullptr, label);
    EXPECT_EQ(QString::fromUtf8(c.shown), label->text());
    // The text as drawn has to fit the label, which is what forces the short day names when every
    // day is chosen.
    EXPECT_LE(QFontMetrics(label->font()).horizontalAdvance(label->text()), label->width());
    if (c.when == ((0x7Fu << 16) | (23u << 8)) && std::string(c.language) == "de") {
      // With the short names in the label, the full ones remain readable in its tool tip.
      EXPECT_TRUE(label->toolTip().contains("Sonntag, Montag"));
      window->View()->setCurrentIndex(1);
      pump_events();
      save_test_picture(window->Widget(), "main_window_automate_every_day_german");
    }
    // The window goes before the next case starts, so that the next one is built from scratch with
    // the new table.
    window->Quit();
    pump_events();
  }
  QLocale::setDefault(QLocale::system());
}

// Each case names a tab, a row in it and the expected right edge of that row's label. A QRect ends
// at left plus width minus 1: the untranslated first label, at 160 and 241 wide, ends at 400,
// while French needs it to reach 448.
TEST_F(TranslatedWindowTest, FrenchAndGermanMoveTheLabelsRightEdges) {
  struct Case {
    const char* language;
    int tab;
    int row;
    int right;
  } cases[] = {
      {"fr", 0, 0, 448}, {"fr", 0, 1, 440}, {"de", 0, 1, 450}, {"de", 0, 3, 450},
      {"fr", 3, 1, 448}, {"de", 2, 0, 450}, {"fr", 3, 3, 430},
  };
  for (const Case& c : cases) {
    // The geometry is set while the window is built, so it can be checked without showing the
    // window; only the case whose picture is taken is shown.
    Load(c.language);
    VeskWindow* window = new VeskWindow(BRect(80, 80, 590, 430));
    QList<QLabel*> labels = window->View()->widget(c.tab)->findChildren<QLabel*>();
    ASSERT_EQ(4, labels.size());
    EXPECT_EQ(c.right, labels[c.row]->geometry().right()) << c.language << c.tab << c.row;
    if (c.tab == 0 && c.row == 0) {
      window->Show();
      pump_events();
      save_test_picture(window->Widget(), std::string("main_window_immediate_") + c.language);
    }
    window->Quit();
    pump_events();
  }
}

}  // namespace
