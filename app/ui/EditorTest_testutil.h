// What the editors' tests share: a window that records what it receives,
// answering alerts as they come up, pressing a window's buttons by label,
// and writing records the way the editors store them.
#pragma once

#include <QTimer>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/kit/Window.h"
#include "platform/Message.h"

class QPushButton;

// A plain window that keeps a copy of every message it handles.
class RecordingWindow : public BWindow {
 public:
  RecordingWindow();
  void MessageReceived(BMessage* message) override;
  std::vector<BMessage> received;
};

// While it lives, answers every alert box that shows with the button of
// that label (the first button when there is none), and notes its text.
class AlertAnswerer {
 public:
  explicit AlertAnswerer(std::string button = "OK");
  ~AlertAnswerer();
  std::vector<std::string> texts;
  std::string button;
  // When set: the label to answer this alert with (from its text), in
  // place of `button`; it may act first, as a user does (load a tape).
  std::function<std::string(const std::string& text)> choose;

 private:
  QTimer timer_;
};

// The window's push button with this label, or null.
QPushButton* find_button(BWindow* window, const char* label);
// Clicks it and runs the events that follow.
void click_button(BWindow* window, const char* label);

// Records written under their names into their databases.
void store_catalog(const char* name, const char* selector, const char* media,
                   int32 lastBackupTime = 0);
void store_selector(const char* name, const char* predicate);
void store_file_media(const char* name, const char* location);
// The keys of a database, sorted.
std::vector<std::string> sorted_keys(const char* database);
