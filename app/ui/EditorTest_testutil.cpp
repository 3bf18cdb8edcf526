/*
 * Provides the helpers with which the editors' tests act as a user and look at the outcome.
 * Windows are driven through their visible buttons, alerts are answered from a timer, and records
 * are stored directly in the databases so that a test can start from known contents.
 */
#include "app/ui/EditorTest_testutil.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <algorithm>
#include <cstring>

#include <gtest/gtest.h>

#include "app/kit/KitTest_testutil.h"
#include "app/ui/RecordFamily.h"
#include "platform/Path.h"
#include "store/GCatalog.h"
#include "store/GDatabase.h"
#include "store/GMedia.h"
#include "store/RecordStore.h"
#include "store/SelectorListItem.h"

RecordingWindow::RecordingWindow()
    : BWindow(BRect(10, 10, 110, 110), "recorder", B_TITLED_WINDOW, 0) {}

void RecordingWindow::MessageReceived(BMessage* message) { received.push_back(*message); }

AlertAnswerer::AlertAnswerer(std::string buttonLabel) : button(std::move(buttonLabel)) {
  timer_.setInterval(5);
  // The timer also fires in the event loop that a modal box runs, while the test's own code is
  // held up.
  QObject::connect(&timer_, &QTimer::timeout, [this]() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      QMessageBox* box = qobject_cast<QMessageBox*>(widget);
      if (box == nullptr || !box->isVisible()) continue;
      texts.push_back(box->text().toStdString());
      std::string label = choose ? choose(texts.back()) : button;
      QAbstractButton* chosen = nullptr;
      for (QAbstractButton* candidate : box->buttons()) {
        // The first button is the fallback until a label matches: with "Cancel" and "OK" and the
        // label "OK", Cancel is taken first and then replaced.
        if (chosen == nullptr || candidate->text().toStdString() == label) chosen = candidate;
        if (candidate->text().toStdString() == label) break;
      }
      if (chosen != nullptr) chosen->click();
      // One box per tick: the click may destroy widgets that the list still points to.
      return;
    }
  });
  timer_.start();
}

AlertAnswerer::~AlertAnswerer() { timer_.stop(); }

QPushButton* find_button(BWindow* window, const char* label) {
  for (QPushButton* button : window->Widget()->findChildren<QPushButton*>()) {
    if (button->text().toStdString() == label && button->isVisible()) return button;
  }
  return nullptr;
}

void click_button(BWindow* window, const char* label) {
  QPushButton* button = find_button(window, label);
  if (button == nullptr) {
    ADD_FAILURE() << "no button " << label;
    return;
  }
  button->click();
  // The second round handles what the first one may have posted.
  pump_events();
  pump_events();
}

void store_catalog(const char* name, const char* selector, const char* media,
                   int32 lastBackupTime) {
  // A failed ASSERT leaves only this helper; the calling test goes on.
  ASSERT_EQ(B_OK,
            AddCatalogToDB(strdup(name), strdup(selector), strdup(media), lastBackupTime, true));
}

void store_selector(const char* name, const char* predicate) {
  ASSERT_EQ(B_OK, AddSelectorToDB(strdup(name), strdup(predicate)));
}

void store_file_media(const char* name, const char* location) {
  BPath path(location);
  GMedia media(strdup(name), path, GMedia::kFileMedia);
  GDatabase database(kMediaDatabase);
  ASSERT_EQ(B_OK, database.Open(GDatabase::kCreate));
  ASSERT_EQ(B_OK, StoreRecord(database, name, media));
  EXPECT_EQ(database.Close(), B_OK);
}

std::vector<std::string> sorted_keys(const char* database) {
  std::vector<std::string> keys = RecordFamily::Keys(database);
  std::sort(keys.begin(), keys.end());
  return keys;
}
