// BFilePanel: the open and save panels on Qt's file dialog. An open panel
// sends B_REFS_RECEIVED with the chosen entries under "refs"; a save panel
// sends B_SAVE_REQUESTED with the folder under "directory" and the file name
// under "name"; closing either without a choice sends B_CANCEL. The messages
// go to a window, a looper (through its messenger) or a function, on the GUI
// thread (a window or function) or the looper's thread. A panel given no
// start folder opens where the last choice of any panel was made (while that
// folder exists), else in the home folder; its list shows details, with
// columns widened to what they hold.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "app/kit/Window.h"
#include "platform/EntryRef.h"
#include "platform/Message.h"
#include "platform/Messenger.h"
#include "platform/StorageDefs.h"

class QFileDialog;

enum file_panel_mode {
  B_OPEN_PANEL,
  B_SAVE_PANEL,
};

enum file_panel_button {
  B_CANCEL_BUTTON,
  B_DEFAULT_BUTTON,
};

class BFilePanel {
 public:
  typedef std::function<void(BMessage*)> sink_func;

  BFilePanel(file_panel_mode mode, sink_func target, const char* startDirectory = nullptr,
             uint32 nodeFlavors = B_FILE_NODE, bool allowMultiple = false,
             const BMessage* message = nullptr, bool modal = false, bool hideWhenDone = true);
  ~BFilePanel();

  static sink_func ToWindow(WindowTarget window);
  static sink_func ToLooper(BMessenger looper);

  void Show();
  void Hide();
  bool IsShowing() const;
  void SetButtonLabel(file_panel_button button, const char* label);
  void SetTitle(const char* title);

  // The dialog itself (tests drive it).
  QFileDialog* Dialog() const { return dialog_; }

  // The folder a panel without a start folder opens in.
  static std::string DefaultDirectory();
  // Forgets the last folder used (the tests start afresh).
  static void ForgetLastDirectory();

  // Turns the chosen paths into the panel's message and sends it.
  void Deliver(const std::vector<std::string>& paths);
  void DeliverCancel();

 private:
  void FitColumns();

  file_panel_mode mode_;
  sink_func target_;
  BMessage message_;
  bool hasMessage_;
  bool hideWhenDone_;
  bool modal_;
  QFileDialog* dialog_;
  bool delivered_ = false;
};
