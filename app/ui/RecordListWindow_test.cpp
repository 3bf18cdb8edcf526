/*
 * Drives the catalog, selector and media windows as a user would, by clicking buttons, filling
 * fields, dropping files and answering alerts, and then checks the windows and the stored records.
 * A typical test stores records, opens a list window, clicks New or Edit, and fetches the editor
 * with WaitFor. Reports between windows travel as messages, so results are awaited by pumping
 * events, not read straight after a click. Gone confirms that a window has closed, and the
 * database is read back after the list's OK, since an editor's own OK changes just the list.
 */
#include "app/ui/RecordListWindow.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QFileDialog>
#include <QLabel>
#include <QListWidget>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QUrl>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/kit/FilePanel.h"
#include "app/ui/BackupView.h"
#include "app/ui/BackupWindow.h"
#include "app/ui/CatalogWindow.h"
#include "app/ui/EditCatalogWindow.h"
#include "app/ui/EditMediaWindow.h"
#include "app/ui/EditSelectorWindow.h"
#include "app/ui/EditorTest_testutil.h"
#include "app/ui/GTextView.h"
#include "app/ui/MarkMenu.h"
#include "app/ui/MediaWindow.h"
#include "app/ui/NewCatalogWindow.h"
#include "app/ui/NewMediaWindow.h"
#include "app/ui/NewSelectorWindow.h"
#include "app/ui/PredicateHelp.h"
#include "app/ui/RecordListView.h"
#include "app/ui/SelectorWindow.h"
#include "app/ui/UiTest_testutil.h"
#include "platform/FsInfo.h"
#include "platform/Node.h"
#include "platform/Query.h"
#include "platform/TypeConstants.h"
#include "selection/GQuery.h"
#include "settings/GPreferences.h"
#include "store/DeviceDiscovery.h"
#include "store/GCatalog.h"
#include "store/GDatabase.h"
#include "store/GMedia.h"
#include "store/RecordStore.h"
#include "store/SelectorListItem.h"

namespace {

// Adds to the UI fixture the stores, a look at raw database bytes, and helpers that find windows
// or wait for them to open and close.
class EditorWindowTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    BindStores();
    // BFSVolsOnly is a global that some tests overwrite. Its value is kept here and put back in
    // TearDown, so that one test's setting doesn't leak into the next.
    savedBFSVolsOnly_ = BFSVolsOnly;
  }
  void TearDown() override {
    BFSVolsOnly = savedBFSVolsOnly_;
    UiTest::TearDown();
  }
  std::string FileBytes(const char* database) {
    std::ifstream file(SettingsFolder() + "/" + database, std::ios::binary);
    std::stringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
  }
  // The newest live window of class T.
  template <typename T>
  T* Newest() {
    // The search runs from the highest index down and passes over windows that are quitting, so an
    // editor about to close isn't mistaken for a fresh one.
    for (int32 i = BWindow::CountWindows() - 1; i >= 0; i--) {
      if (T* window = dynamic_cast<T*>(BWindow::WindowAt(i))) {
        if (!window->IsQuitting()) return window;
      }
    }
    return nullptr;
  }
  // Pumps events until a window of class T is there. The lambda stores what it finds in window, so
  // the wait and the result come from the same lookup. If none appears the expectation fails and
  // null is returned, which is why callers assert on the result before using it.
  template <typename T>
  T* WaitFor() {
    T* window = nullptr;
    EXPECT_TRUE(pump_events_until([&]() { return (window = Newest<T>()) != nullptr; }));
    return window;
  }
  // Waits until the window is no longer listed or is quitting. The pointer is only compared until
  // a listed window matches it, so it may belong to a window that has already been deleted. The
  // result is false if the wait gives up.
  bool Gone(BWindow* window) {
    return pump_events_until([&]() {
      for (int32 i = 0; i < BWindow::CountWindows(); i++) {
        if (BWindow::WindowAt(i) == window && !window->IsQuitting()) return false;
      }
      return true;
    });
  }
  // Finds a row by the shown name, so that tests needn't rely on the order in which records are
  // loaded. Gives -1 when no row has the name.
  int RowOf(RecordListView* list, const char* name) {
    for (int i = 0; i < list->CountRecords(); i++) {
      if (list->item(i)->text() == name) return i;
    }
    return -1;
  }
  bool savedBFSVolsOnly_ = true;
};

// Deletes Home in the list twice, leaving once through Cancel and once through OK. Only the second
// may reach the database.
TEST_F(EditorWindowTest, CancelInTheCatalogListKeepsTheDatabaseAndOkRewritesIt) {
  store_catalog("Home", "all files", "disk");
  store_catalog("Work", "all files", "disk");
  std::string before = FileBytes(kCatalogsDatabase);
  struct Case {
    const char* button;
    // The order of the cases matters: Cancel must leave both catalogs in the database, because the
    // OK round again expects to load two.
    std::vector<std::string> stored;
  } cases[] = {{"Cancel", {"Home", "Work"}}, {"OK", {"Work"}}};
  for (const Case& c : cases) {
    CatalogWindow* window = new CatalogWindow(BRect(120, 80, 500, 340));
    window->Show();
    EXPECT_EQ("Catalogs", window->Title());
    RecordListView* list = window->List();
    ASSERT_EQ(2, list->CountRecords());
    // BRect names its last column and row, while QRect takes a width and height. The list's frame
    // 20, 30, 250, 190 thus becomes 250 - 20 + 1 = 231 wide and 190 - 30 + 1 = 161 high.
    EXPECT_EQ(QRect(20, 30, 231, 161), list->geometry());
    list->setCurrentRow(RowOf(list, "Home"));
    click_button(window, "Delete");
    EXPECT_EQ(1, list->CountRecords());
    save_test_picture(window->Widget(), "catalog_list");
    click_button(window, c.button);
    ASSERT_TRUE(Gone(window));
    EXPECT_EQ(c.stored, sorted_keys(kCatalogsDatabase)) << c.button;
    if (std::string(c.button) == "Cancel") {
      // Comparing bytes is stricter than comparing keys: it also catches a Cancel that changes a
      // record's contents or the file's layout while both names stay.
      EXPECT_EQ(before, FileBytes(kCatalogsDatabase));
    }
  }
  BRect frame;
  // Closing the window stores its frame under its class name, whichever button was used.
  EXPECT_EQ(B_OK, gWindSettings.FindRect("CatalogWindow", frame));
}

// A damaged catalogs.db is named when its editor opens; the save that
// rewrites the database keeps the damaged file aside, bytes whole, and says
// where it went.
TEST_F(EditorWindowTest, ADamagedDatabaseIsNamedAndKeptAsideBySaving) {
  store_catalog("Home", "all files", "disk");
  store_catalog("Work", "all files", "disk");
  store_catalog("Zed", "all files", "disk");
  // The intact file is read once, before any damage, and the truncated and middle cases are
  // derived from it. Each round writes its bytes over the whole file, so no case builds on the one
  // before.
  std::string sound = FileBytes(kCatalogsDatabase);
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"truncated", sound.substr(0, sound.size() - 9)},
      {"garbage", std::string(5000, '\x5A')},
      {"a record in the middle", sound},
  };
  size_t work = sound.find("Work");
  // If the name weren't found, the index below would be npos - 5, far outside the string, so the
  // test must stop here.
  ASSERT_NE(std::string::npos, work);
  cases[2].bytes[work - 5] = char(0xF9);  // the high byte of its key length
  time_t now = time(nullptr);
  struct tm local;
  localtime_r(&now, &local);
  char date[16];
  // Four digits, two dashes and two pairs of digits make 10 characters, 11 with the terminator,
  // which fits the 16 bytes of date.
  strftime(date, sizeof date, "%Y-%m-%d", &local);
  std::string moved = std::string(kCatalogsDatabase) + ".damaged-" + date;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The stream is a temporary, so it is closed at the end of this statement and the bytes are in
    // the file before the window loads it.
    std::ofstream(SettingsFolder() + "/" + kCatalogsDatabase, std::ios::binary | std::ios::trunc)
        << c.bytes;
    // Must exist before the window is made, because the constructor itself raises the damage
    // alert.
    AlertAnswerer answerer;
    CatalogWindow* window = new CatalogWindow(BRect(120, 80, 500, 340));
    window->Show();
    ASSERT_EQ(1u, answerer.texts.size());
    EXPECT_EQ(0u, answerer.texts[0].find("The database \"catalogs.db\" is damaged; nothing was "
                                         "written to it."))
        << answerer.texts[0];
    // OK saves the list over the damaged file. That raises the second alert, which tells where the
    // old file went.
    click_button(window, "OK");
    ASSERT_TRUE(Gone(window));
    ASSERT_EQ(2u, answerer.texts.size());
    EXPECT_NE(std::string::npos, answerer.texts[1].find("moved aside as \"" + moved + "\""))
        << answerer.texts[1];
    EXPECT_TRUE(FileBytes(moved.c_str()) == c.bytes);
    // Each case expects the same name for the moved file, so it is removed to leave that name free
    // for the next round.
    std::filesystem::remove(SettingsFolder() + "/" + moved);
  }
}

// Walks a new catalog through its refusals in order: selector, media, name, volumes. Each step
// mends just the fault that was named, so the next alert shows which check comes after it.
TEST_F(EditorWindowTest, TheCatalogEditorsRefuseInOrderAndNameTheMissingVolumes) {
  store_selector("all files", "name == *");
  store_file_media("disk", "/tmp/backup.tbk");
  store_catalog("Home", "all files", "disk");
  CatalogWindow* list = new CatalogWindow(BRect(120, 80, 500, 340));
  list->Show();
  click_button(list, "New");
  NewCatalogWindow* made = WaitFor<NewCatalogWindow>();
  ASSERT_NE(nullptr, made);
  EXPECT_EQ("New Catalog", made->Title());
  EXPECT_EQ(BRect(50, 80, 500, 435), made->Frame());
  EXPECT_EQ(made->NameField(), made->Widget()->focusWidget());
  EXPECT_TRUE(made->CompressBox()->isChecked());
  EXPECT_FALSE(made->VerifyBox()->isChecked());
  save_test_picture(made->Widget(), "new_catalog");
  AlertAnswerer answerer;
  auto pressOk = [&](BWindow* window, const char* expected) {
    // Old texts are dropped first, so that texts[0] is the alert raised by this click. The window
    // must also stay open after a refusal, with what was entered so far.
    answerer.texts.clear();
    click_button(window, "OK");
    ASSERT_TRUE(pump_events_until([&]() { return !answerer.texts.empty(); })) << expected;
    EXPECT_EQ(expected, answerer.texts[0]);
    EXPECT_FALSE(window->IsQuitting());
  };
  pressOk(made, "You must choose a selector");
  made->SelectorMenu()->Choose(0);
  EXPECT_EQ("all files", made->SelectorMenu()->text().toStdString());
  pressOk(made, "You must choose media to backup to");
  made->MediaMenu()->Choose(0);
  pressOk(made, "You must enter something as a name");
  // A name with a slash is refused with the same words as an empty one.
  made->NameField()->SetText("a/b");
  pressOk(made, "You must enter something as a name");
  made->NameField()->SetText("Office");
  // Clears whatever volumes the window may have selected by itself, so that the last check is
  // reached with none chosen.
  made->VolumeList()->clearSelection();
  pressOk(made, "You must select at least one volume");

  RecordListView* records = list->List();
  // Home was stored without naming any volumes, so its editor opens with selector and media marked
  // and OK stops at the volumes. The wording differs from that of the New window.
  records->setCurrentRow(RowOf(records, "Home"));
  click_button(list, "Edit");
  EditCatalogWindow* edit = WaitFor<EditCatalogWindow>();
  ASSERT_NE(nullptr, edit);
  EXPECT_EQ("Edit Catalog", edit->Title());
  EXPECT_EQ("Home", edit->NameField()->Text());
  EXPECT_EQ("all files", edit->SelectorMenu()->MarkedLabel().toStdString());
  EXPECT_EQ("disk", edit->MediaMenu()->MarkedLabel().toStdString());
  save_test_picture(edit->Widget(), "edit_catalog");
  pressOk(edit, "Choose the volumes to backup");
}

// Follows a new catalog all the way: the editor's OK hands it to the list, and the list's OK
// writes it to the database.
TEST_F(EditorWindowTest, ANewCatalogJoinsTheListAndIsStoredOnOk) {
  store_selector("all files", "name == *");
  store_file_media("disk", "/tmp/backup.tbk");
  CatalogWindow* list = new CatalogWindow(BRect(120, 80, 500, 340));
  list->Show();
  click_button(list, "New");
  NewCatalogWindow* made = WaitFor<NewCatalogWindow>();
  ASSERT_NE(nullptr, made);
  // The volumes offered depend on the machine that runs the test. Without one the editor can't be
  // completed, so the test is skipped, not failed.
  if (made->VolumeList()->CountRecords() == 0) GTEST_SKIP() << "no volume is offered here";
  made->SelectorMenu()->Choose(0);
  made->MediaMenu()->Choose(0);
  made->NameField()->SetText("Office");
  made->VolumeList()->item(0)->setSelected(true);
  made->VerifyBox()->setChecked(true);
  click_button(made, "OK");
  ASSERT_TRUE(Gone(made));
  // The editor's window can be gone before its report has been handled, so the list's count is
  // awaited separately.
  ASSERT_TRUE(pump_events_until([&]() { return list->List()->CountRecords() == 1; }));
  click_button(list, "OK");
  ASSERT_TRUE(Gone(list));
  std::unique_ptr<GCatalog> stored(LoadRecord<GCatalog>(kCatalogsDatabase, "Office"));
  ASSERT_NE(nullptr, stored);
  EXPECT_STREQ("all files", stored->selector);
  EXPECT_STREQ("disk", stored->media);
  // Volumes are checked by number alone, since their identity differs between machines.
  ASSERT_EQ(1, stored->volumes->CountItems());
  EXPECT_TRUE(stored->useCompression);
  EXPECT_TRUE(stored->verifyAfterBackup);
  EXPECT_EQ(0, stored->lastBackupTime);
}

// Reset acts on the record held by the list, so cancelling the editor doesn't take it back. The
// stored time must remain 1000000 until the list's OK and be 0 after it.
TEST_F(EditorWindowTest, ResetMakesTheNextRunFullEvenWhenTheEditIsCancelled) {
  store_selector("all files", "name == *");
  store_file_media("disk", "/tmp/backup.tbk");
  store_catalog("Home", "all files", "disk", 1000000);
  CatalogWindow* list = new CatalogWindow(BRect(120, 80, 500, 340));
  list->Show();
  // No row is chosen first: the list opens with its first row selected, and Home is the single
  // record.
  click_button(list, "Edit");
  EditCatalogWindow* edit = WaitFor<EditCatalogWindow>();
  ASSERT_NE(nullptr, edit);
  click_button(edit, "Reset");
  click_button(edit, "Cancel");
  ASSERT_TRUE(Gone(edit));
  // Nothing is stored before the list's OK.
  std::unique_ptr<GCatalog> before(LoadRecord<GCatalog>(kCatalogsDatabase, "Home"));
  EXPECT_EQ(1000000, before->lastBackupTime);
  click_button(list, "OK");
  ASSERT_TRUE(Gone(list));
  std::unique_ptr<GCatalog> after(LoadRecord<GCatalog>(kCatalogsDatabase, "Home"));
  ASSERT_NE(nullptr, after);
  EXPECT_EQ(0, after->lastBackupTime);
}

// Cancelling the list must also close an editor that was opened from it, because the editor works
// on a record that is deleted along with the list.
TEST_F(EditorWindowTest, ClosingTheListClosesItsEditors) {
  store_catalog("Home", "all files", "disk");
  CatalogWindow* list = new CatalogWindow(BRect(120, 80, 500, 340));
  list->Show();
  click_button(list, "Edit");
  EditCatalogWindow* edit = WaitFor<EditCatalogWindow>();
  ASSERT_NE(nullptr, edit);
  click_button(list, "Cancel");
  EXPECT_TRUE(Gone(list));
  EXPECT_TRUE(Gone(edit));
}

// With no selectors database the list still opens with one record, all files. It is an ordinary
// record of the list, so OK writes it like any other, with the predicate that matches every name.
TEST_F(EditorWindowTest, TheSelectorListWithoutADatabaseOffersAllFilesAndOkStoresIt) {
  SelectorWindow* window = new SelectorWindow(BRect(120, 80, 500, 340));
  window->Show();
  EXPECT_EQ("Selectors", window->Title());
  ASSERT_EQ(1, window->List()->CountRecords());
  EXPECT_EQ("all files", window->List()->item(0)->text().toStdString());
  save_test_picture(window->Widget(), "selector_list");
  click_button(window, "OK");
  ASSERT_TRUE(Gone(window));
  std::unique_ptr<SelectorListItem> stored(
      LoadRecord<SelectorListItem>(kSelectorsDatabase, "all files"));
  ASSERT_NE(nullptr, stored);
  EXPECT_STREQ("name == *", stored->predicate);
}

// Tab must move the focus between the two fields in both directions and must not end up as a
// character in either. The text checks cover the second part: the name stays abc and the predicate
// stays empty.
TEST_F(EditorWindowTest, TabInTheNameFieldMovesTheFocusToThePredicate) {
  SelectorWindow* list = new SelectorWindow(BRect(120, 80, 500, 340));
  list->Show();
  click_button(list, "New");
  NewSelectorWindow* editor = WaitFor<NewSelectorWindow>();
  ASSERT_NE(nullptr, editor);
  EXPECT_EQ("New Selector", editor->Title());
  EXPECT_EQ(editor->NameField(), editor->Widget()->focusWidget());
  QTest::keyClicks(editor->NameField(), "abc");
  QTest::keyClick(editor->NameField(), Qt::Key_Tab);
  EXPECT_EQ(editor->PredicateField(), editor->Widget()->focusWidget());
  EXPECT_EQ("abc", editor->NameField()->Text());
  QTest::keyClick(editor->PredicateField(), Qt::Key_Tab);
  EXPECT_EQ(editor->NameField(), editor->Widget()->focusWidget());
  EXPECT_EQ("", editor->PredicateField()->Text());
  save_test_picture(editor->Widget(), "new_selector");
}

TEST_F(EditorWindowTest, PredicatesAreCheckedAndWarnedAboutOnlyWhenOtherVolumesCount) {
  // The MAIL:from predicate appears twice to show that the flag alone decides: it passes silently
  // when BFSVolsOnly is true and brings the warning when it is false. The name and size predicate
  // passes either way.
  struct Case {
    const char* predicate;
    bool bfsOnly;
    const char* alert;  // null: accepted silently
  } cases[] = {
      {"", true, "You must enter something as a predicate"},
      {"name == *.c && size > 10", false, nullptr},
      {"name == *.c && size > 10", true, nullptr},
      {"name == (", true, "You entered an invalid predicate"},
      {"MAIL:from == joe", true, nullptr},
      {"MAIL:from == joe", false, "Warning: You've entered a predicate that will not work"},
  };
  for (const Case& c : cases) {
    BFSVolsOnly = c.bfsOnly;
    SelectorWindow* list = new SelectorWindow(BRect(120, 80, 500, 340));
    list->Show();
    click_button(list, "New");
    NewSelectorWindow* editor = WaitFor<NewSelectorWindow>();
    ASSERT_NE(nullptr, editor);
    editor->NameField()->SetText("sources");
    editor->PredicateField()->SetText(c.predicate);
    // Answers alerts with Cancel, so the warning stops the save just as a plain error does, and
    // both kinds of case can share the checks below.
    AlertAnswerer answerer("Cancel");
    click_button(editor, "OK");
    if (c.alert == nullptr) {
      ASSERT_TRUE(Gone(editor)) << c.predicate;
      EXPECT_TRUE(answerer.texts.empty()) << c.predicate;
      // Two records are expected: the all files selector offered without a database, and the new
      // one. A refused predicate leaves the count at one.
      ASSERT_TRUE(pump_events_until([&]() { return list->List()->CountRecords() == 2; }));
    } else {
      ASSERT_TRUE(pump_events_until([&]() { return !answerer.texts.empty(); })) << c.predicate;
      EXPECT_EQ(0u, answerer.texts[0].find(c.alert)) << answerer.texts[0];
      // Gives a wrongly started close or report the chance to take effect before the checks that
      // nothing happened.
      pump_events();
      EXPECT_FALSE(editor->IsQuitting()) << c.predicate;
      EXPECT_EQ(1, list->List()->CountRecords());
    }
    // A refused case leaves its editor and list open. They are closed here so that the next
    // round's WaitFor can't pick up the old editor.
    close_all_windows();
  }
}

// The counterpart to the Cancel answer above: OK on the warning lets the same predicate through,
// after exactly one alert, and the selector joins the list.
TEST_F(EditorWindowTest, TheWarningsOkGoesOn) {
  BFSVolsOnly = false;
  SelectorWindow* list = new SelectorWindow(BRect(120, 80, 500, 340));
  list->Show();
  click_button(list, "New");
  NewSelectorWindow* editor = WaitFor<NewSelectorWindow>();
  editor->NameField()->SetText("mail");
  editor->PredicateField()->SetText("MAIL:from == joe");
  AlertAnswerer answerer("OK");
  click_button(editor, "OK");
  ASSERT_TRUE(Gone(editor));
  EXPECT_EQ(1u, answerer.texts.size());
  ASSERT_TRUE(pump_events_until([&]() { return list->List()->CountRecords() == 2; }));
}

// Changes name, predicate and directories of one selector and checks that the existing record took
// them, with no second record appearing.
TEST_F(EditorWindowTest, EditingASelectorChangesItInPlace) {
  store_selector("sources", "name == *.c");
  SelectorWindow* list = new SelectorWindow(BRect(120, 80, 500, 340));
  list->Show();
  click_button(list, "Edit");
  EditSelectorWindow* editor = WaitFor<EditSelectorWindow>();
  ASSERT_NE(nullptr, editor);
  EXPECT_EQ("Edit Selector", editor->Title());
  EXPECT_EQ("name == *.c", editor->PredicateField()->Text());
  editor->NameField()->SetText("headers");
  editor->PredicateField()->SetText("name == *.h");
  editor->AddDirectory("/usr/include");
  save_test_picture(editor->Widget(), "edit_selector");
  click_button(editor, "OK");
  ASSERT_TRUE(Gone(editor));
  // The new name shows once the editor's report has made the list reread its records, which can be
  // after the editor has closed.
  ASSERT_TRUE(pump_events_until([&]() { return list->List()->item(0)->text() == "headers"; }));
  click_button(list, "OK");
  ASSERT_TRUE(Gone(list));
  // The key follows the name. Since OK writes the database from the list, the old key sources must
  // be gone, not kept beside headers.
  EXPECT_EQ(std::vector<std::string>{"headers"}, sorted_keys(kSelectorsDatabase));
  std::unique_ptr<SelectorListItem> stored(
      LoadRecord<SelectorListItem>(kSelectorsDatabase, "headers"));
  ASSERT_NE(nullptr, stored);
  ASSERT_NE(nullptr, stored->filterDirectories);
  ASSERT_EQ(1, stored->filterDirectories->CountItems());
  EXPECT_STREQ("/usr/include", stored->filterDirectories->ItemAt(0));
}

// Sends a drop of these files onto a widget, as a file manager would.
void DropFiles(QWidget* widget, const std::vector<std::string>& paths) {
  QMimeData data;
  QList<QUrl> urls;
  for (const std::string& path : paths)
    urls.append(QUrl::fromLocalFile(QString::fromStdString(path)));
  data.setUrls(urls);
  // A real drag enters a widget before it drops, so both events are sent in that order. sendEvent
  // returns after the event has been handled, which lets data and the events live on the stack.
  QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(widget, &enter);
  QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(widget, &drop);
}

// Covers what each drop target takes: the directory list accepts real folders, and the predicate
// field accepts files that carry a query.
TEST_F(EditorWindowTest, DroppedFoldersAndQueryFilesFillTheSelectorEditor) {
  std::string folder = configHome_ + "/drops";
  std::filesystem::create_directories(folder + "/src");
  std::ofstream(folder + "/plain.txt") << "x";
  // A link to a folder that is also dropped directly, to show that links are left out and not
  // followed.
  std::filesystem::create_directory_symlink(folder + "/src", folder + "/link");
  std::string query = folder + "/C sources";
  // The file has no contents, so the predicate found later can come only from the attribute.
  std::ofstream(query) << "";
  const char text[] = "name == *.c";
  BNode node(query.c_str());
  // sizeof counts the terminator: the 11 characters of the query make 12 bytes, and the write must
  // report them all.
  ASSERT_EQ(ssize_t(sizeof text),
            node.WriteAttr("_trk/qrystr", B_STRING_TYPE, 0, text, sizeof text));
  NewSelectorWindow* editor = new NewSelectorWindow(nullptr);
  editor->Show();
  // Scroll areas receive drops through their viewport, so the events go there and not to the
  // widget itself.
  QWidget* list = editor->DirectoryList()->viewport();
  // Of the four paths one remains: the plain file and the link are refused, and the second src is
  // a duplicate.
  DropFiles(list, {folder + "/src", folder + "/plain.txt", folder + "/link", folder + "/src"});
  EXPECT_EQ(std::vector<std::string>{folder + "/src"}, editor->Directories());
  // A file without the query attribute must leave the predicate empty. It goes first, while the
  // field is still empty, so that any text it added would show.
  DropFiles(editor->PredicateField()->viewport(), {folder + "/plain.txt"});
  EXPECT_EQ("", editor->PredicateField()->Text());
  DropFiles(editor->PredicateField()->viewport(), {query});
  EXPECT_EQ("name == *.c", editor->PredicateField()->Text());
  // The query file's own name fills the name field, which was empty until then.
  EXPECT_EQ("C sources", editor->NameField()->Text());
  editor->DirectoryList()->item(0)->setSelected(true);
  click_button(editor, "Remove");
  EXPECT_TRUE(editor->Directories().empty());
}

// Both predicate fields, the selector editor's and the backup dialog's, show
// an example that both evaluators take while they are empty, and a short
// help that names the page of the whole language.
TEST_F(EditorWindowTest, PredicateFieldsShowAWorkingExampleAndAShortHelp) {
  // The example is run through both evaluators, so that text offered to the user as a model can't
  // be one that either of them rejects.
  GQuery own;
  EXPECT_EQ(0, own.Compile(PredicateHelp::Example()));
  BQuery platform;
  EXPECT_EQ(B_OK, platform.SetPredicate(PredicateHelp::Example()));
  NewSelectorWindow* editor = new NewSelectorWindow(nullptr);
  editor->Show();
  BackupWindow* dialog = new BackupWindow(BRect(120, 30, 495, 440));
  dialog->Show();
  // The two fields live in different windows but must show the same placeholder and help, so one
  // loop checks them both.
  for (GTextView* field : {editor->PredicateField(), dialog->View()->Predicate()}) {
    EXPECT_EQ(QString(PredicateHelp::Example()), field->placeholderText());
    EXPECT_TRUE(field->toolTip().contains("query.md"));
    EXPECT_TRUE(field->toolTip().contains("name == *.jpg"));
  }
  // A placeholder shows only in an empty field, so the text is cleared before the picture is
  // taken.
  editor->PredicateField()->SetText("");
  pump_events();
  save_test_picture(editor->Widget(), "selector_editor_predicate_example");
}

// Delivers the same folder through the panel twice and expects it in the list once.
TEST_F(EditorWindowTest, TheAddPanelAppendsAChosenFolderOnce) {
  NewSelectorWindow* editor = new NewSelectorWindow(nullptr);
  editor->Show();
  for (int i = 0; i < 2; i++) {
    click_button(editor, "Add");
    BFilePanel* panel = nullptr;
    ASSERT_TRUE(pump_events_until([&]() { return (panel = find_showing_panel()) != nullptr; }));
    EXPECT_EQ("Choose a Filter Directory", panel->Dialog()->windowTitle().toStdString());
    panel->Deliver({configHome_});
    // In the second round this holds at once, because the folder from the first round is already
    // there. It therefore can't show that the repeat was ignored, and the check after the loop
    // does that.
    ASSERT_TRUE(pump_events_until([&]() { return editor->Directories().size() == 1; }));
    // The panel is hidden so that the next round's search for a showing panel doesn't find this
    // one.
    panel->Hide();
  }
  // Lets a late second entry arrive before the list is compared for the last time.
  pump_events();
  EXPECT_EQ(std::vector<std::string>{configHome_}, editor->Directories());
}

// Takes one media editor through its types: a file location from the save panel, then a switch to
// tape, which is what gets stored. A made-up device tree supplies the tape drive, so no hardware
// is needed.
TEST_F(EditorWindowTest, TheMediaEditorsTypesAndLocations) {
  std::string devices = configHome_ + "/dev";
  std::filesystem::create_directories(devices + "/tape/scsi/0/4");
  std::ofstream(devices + "/tape/scsi/0/4/0") << "";
  // Must be set before the editor opens, because its tape menu is filled from this tree. It is
  // unset once the editor exists, and the menu keeps its entry.
  setenv("TANDRO_DEV_ROOT", devices.c_str(), 1);
  MediaWindow* list = new MediaWindow(BRect(120, 80, 500, 340));
  list->Show();
  EXPECT_EQ("Media", list->Title());
  save_test_picture(list->Widget(), "media_list");
  click_button(list, "New");
  NewMediaWindow* editor = WaitFor<NewMediaWindow>();
  unsetenv("TANDRO_DEV_ROOT");
  ASSERT_NE(nullptr, editor);
  EXPECT_EQ("New Media", editor->Title());
  EXPECT_EQ(BRect(120, 80, 500, 360), editor->Frame());
  EXPECT_EQ(GMedia::kFileMedia, editor->Type());
  EXPECT_TRUE(editor->TypeButton(GMedia::kFileMedia)->isChecked());
  EXPECT_FALSE(editor->TypeButton(GMedia::kNetworkMedia)->isEnabled());
  EXPECT_EQ("None selected", editor->LocationLine()->text().toStdString());
  // The tape menu lists what the device discovery finds.
  ASSERT_EQ(1, editor->TapeMenu()->CountItems());
  EXPECT_EQ(devices + "/tape/scsi/0/4/0", editor->TapeMenu()->ItemAt(0)->text().toStdString());
  MList<long>* found = find_devices();
  EXPECT_EQ(found->CountItems(), editor->DeviceMenu()->CountItems());
  // The caller owns the list that find_devices returns.
  delete found;

  AlertAnswerer answerer;
  // The name is still empty too, so this alert also shows that the location is checked before the
  // name.
  click_button(editor, "OK");
  ASSERT_TRUE(pump_events_until([&]() { return !answerer.texts.empty(); }));
  EXPECT_EQ("You must choose a location", answerer.texts[0]);

  // The save panel gives the location and names the empty name field.
  click_button(editor, "Location");
  BFilePanel* panel = nullptr;
  ASSERT_TRUE(pump_events_until([&]() { return (panel = find_showing_panel()) != nullptr; }));
  // One path fills two fields: the whole of it becomes the location, and its last part,
  // nightly.tbk, becomes the name.
  panel->Deliver({configHome_ + "/nightly.tbk"});
  ASSERT_TRUE(pump_events_until([&]() { return editor->NameField()->Text() == "nightly.tbk"; }));
  EXPECT_EQ(configHome_ + "/nightly.tbk", editor->LocationLine()->text().toStdString());
  save_test_picture(editor->Widget(), "new_media");

  // Another type clears the location.
  editor->TypeButton(GMedia::kTapeMedia)->click();
  ASSERT_TRUE(pump_events_until([&]() { return editor->Type() == GMedia::kTapeMedia; }));
  EXPECT_EQ("None selected", editor->LocationLine()->text().toStdString());
  // The path itself must be unset as well as the line of text, or OK could store the file location
  // under the tape type.
  EXPECT_NE(B_OK, editor->Location().InitCheck());
  editor->TapeMenu()->Choose(0);
  ASSERT_TRUE(pump_events_until([&]() {
    return editor->LocationLine()->text().toStdString() == devices + "/tape/scsi/0/4/0";
  }));
  click_button(editor, "OK");
  ASSERT_TRUE(Gone(editor));
  // The name taken from the file survives the change of type, so the tape record is stored under
  // nightly.tbk below.
  ASSERT_TRUE(pump_events_until([&]() { return list->List()->CountRecords() == 1; }));
  click_button(list, "OK");
  ASSERT_TRUE(Gone(list));
  std::unique_ptr<GMedia> stored(LoadRecord<GMedia>(kMediaDatabase, "nightly.tbk"));
  ASSERT_NE(nullptr, stored);
  EXPECT_EQ(GMedia::kTapeMedia, stored->type);
  EXPECT_STREQ((devices + "/tape/scsi/0/4/0").c_str(), stored->location.Path());
}

// Renames a medium whose device isn't plugged in. The editor must show and keep the stored path
// even though no device in its menu matches it.
TEST_F(EditorWindowTest, EditingAnUnpluggedDeviceMediaShowsItsStoredPath) {
  {
    BPath gone("/dev/sdz9");
    GMedia media(strdup("usb"), gone, GMedia::kRemovableMedia);
    // The inner block ends the life of the database object before the media window loads the same
    // file.
    GDatabase database(kMediaDatabase);
    ASSERT_EQ(B_OK, database.Open(GDatabase::kCreate));
    ASSERT_EQ(B_OK, StoreRecord(database, "usb", media));
  }
  MediaWindow* list = new MediaWindow(BRect(120, 80, 500, 340));
  list->Show();
  click_button(list, "Edit");
  EditMediaWindow* editor = WaitFor<EditMediaWindow>();
  ASSERT_NE(nullptr, editor);
  EXPECT_EQ("Edit Media", editor->Title());
  EXPECT_EQ(GMedia::kRemovableMedia, editor->Type());
  EXPECT_EQ("/dev/sdz9", editor->LocationLine()->text().toStdString());
  save_test_picture(editor->Widget(), "edit_media");
  editor->NameField()->SetText("stick");
  click_button(editor, "OK");
  ASSERT_TRUE(Gone(editor));
  ASSERT_TRUE(pump_events_until([&]() { return list->List()->item(0)->text() == "stick"; }));
  click_button(list, "OK");
  ASSERT_TRUE(Gone(list));
  std::unique_ptr<GMedia> stored(LoadRecord<GMedia>(kMediaDatabase, "stick"));
  ASSERT_NE(nullptr, stored);
  // Only the name was edited, so the path must come back unchanged.
  EXPECT_STREQ("/dev/sdz9", stored->location.Path());
  // The record moved to its new key and the old key usb is gone.
  EXPECT_EQ(std::vector<std::string>{"stick"}, sorted_keys(kMediaDatabase));
}

// Opens an editor by a double click message, then deletes its record from the list. The editor
// must close, as it would otherwise go on with a deleted record.
TEST_F(EditorWindowTest, ADoubleClickEditsAndDeletingARecordClosesItsEditor) {
  store_selector("a", "name == a");
  store_selector("b", "name == b");
  SelectorWindow* list = new SelectorWindow(BRect(120, 80, 500, 340));
  list->Show();
  int row = RowOf(list->List(), "b");
  // Built by hand in the form the list view posts, so the test covers the window's handling and
  // not the mouse click. The record is taken from the index, whatever row is selected.
  BMessage invoked('DblC');
  invoked.AddInt32("index", row);
  list->PostMessage(&invoked);
  EditSelectorWindow* editor = WaitFor<EditSelectorWindow>();
  ASSERT_NE(nullptr, editor);
  EXPECT_EQ("b", editor->NameField()->Text());
  // Delete works on the selection, not on the row that was double clicked, so b is selected
  // explicitly.
  list->List()->clearSelection();
  list->List()->item(row)->setSelected(true);
  click_button(list, "Delete");
  EXPECT_TRUE(Gone(editor));
  EXPECT_EQ(1, list->List()->CountRecords());
}

// Uses a real volume of the machine. The device menu's label and the location it sets are both
// checked against what the file system reports.
TEST_F(EditorWindowTest, ChoosingADeviceSetsItsPathAsTheLocation) {
  NewMediaWindow* editor = new NewMediaWindow(nullptr);
  editor->Show();
  editor->TypeButton(GMedia::kRemovableMedia)->click();
  ASSERT_TRUE(pump_events_until([&]() { return editor->Type() == GMedia::kRemovableMedia; }));
  EXPECT_TRUE(editor->DeviceMenu()->isVisible());
  save_test_picture(editor->Widget(), "new_media_device");
  MList<long>* found = find_devices();
  int32 count = found->CountItems();
  fs_info info;
  // The count is tested first, so the first item is read only if there is one. The list can then
  // be deleted, because info holds what the later checks need.
  bool readable = count > 0 && fs_stat_dev(dev_t(found->ItemAt(0)), &info) == B_OK;
  delete found;
  if (!readable) GTEST_SKIP() << "no persistent volume here";
  // The label joins device and volume, as in /dev/sda1 (Data), while the location must be the
  // device part alone.
  EXPECT_EQ(QString::asprintf("%s (%s)", info.device_name, info.volume_name),
            editor->DeviceMenu()->ItemAt(0)->text());
  editor->DeviceMenu()->Choose(0);
  ASSERT_TRUE(pump_events_until(
      [&]() { return editor->LocationLine()->text().toStdString() == info.device_name; }));
  EXPECT_STREQ(info.device_name, editor->Location().Path());
}

// A network medium has a server name in place of a path. The test checks that the editor shows it,
// and that Tab leaves the name field only while the network type is showing.
TEST_F(EditorWindowTest, AStoredNetworkMediaShowsItsServerAndTabLinksTheFields) {
  {
    BPath none;
    GMedia media(strdup("share"), none, GMedia::kNetworkMedia);
    media.serverName = strdup("backup.example");
    GDatabase database(kMediaDatabase);
    ASSERT_EQ(B_OK, database.Open(GDatabase::kCreate));
    ASSERT_EQ(B_OK, StoreRecord(database, "share", media));
  }
  MediaWindow* list = new MediaWindow(BRect(120, 80, 500, 340));
  list->Show();
  click_button(list, "Edit");
  EditMediaWindow* editor = WaitFor<EditMediaWindow>();
  ASSERT_NE(nullptr, editor);
  EXPECT_EQ("backup.example", editor->ServerName());
  QTest::keyClick(editor->NameField(), Qt::Key_Tab);
  EXPECT_NE(editor->NameField(), editor->Widget()->focusWidget());
  // The unchanged name shows that Tab moved the focus without also being typed.
  EXPECT_EQ("share", editor->NameField()->Text());
  // Once another type shows, Tab is no longer taken by the link.
  editor->TypeButton(GMedia::kFileMedia)->click();
  ASSERT_TRUE(pump_events_until([&]() { return editor->Type() == GMedia::kFileMedia; }));
  // The click on the type button came in between, so the name field is given the focus again
  // before Tab is pressed.
  editor->NameField()->MakeFocus(true);
  QTest::keyClick(editor->NameField(), Qt::Key_Tab);
  // With the link gone the field treats Tab as ordinary input, so a tab character now stands in
  // the text.
  EXPECT_NE(std::string::npos, editor->NameField()->Text().find('\t'));
}

}  // namespace
