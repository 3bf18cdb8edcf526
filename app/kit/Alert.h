// BAlert: a message box with up to three buttons, usable from any thread.
// Go() on the GUI thread runs a local modal loop (the rest of the interface
// keeps drawing); from any other thread it shows the box without blocking the
// GUI and blocks only the caller until a button is chosen. Like the
// platform's alerts, Go() deletes the alert: `(new BAlert(...))->Go()`.
//
// AlertRequest is the worker-side part on its own: a job window keeps the
// requests its worker has open and withdraws them when it closes, so that a
// worker waiting in an alert is never left waiting for a window that is gone.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/SupportDefs.h"

enum alert_type {
  B_EMPTY_ALERT = 0,
  B_INFO_ALERT,
  B_IDEA_ALERT,
  B_WARNING_ALERT,
  B_STOP_ALERT,
};

enum button_width {
  B_WIDTH_AS_USUAL,
  B_WIDTH_FROM_WIDEST,
  B_WIDTH_FROM_LABEL,
};

class AlertRequest : public std::enable_shared_from_this<AlertRequest> {
 public:
  AlertRequest(std::string title, std::string text, std::vector<std::string> buttons,
               alert_type type);
  ~AlertRequest();

  // Shows the box (queued to the GUI thread) and blocks the caller until a
  // button is chosen or the request is withdrawn. Not on the GUI thread.
  int32 Wait();
  // Any thread: closes the box; Wait returns answer.
  void Withdraw(int32 answer);
  // The index of the last button: what closing the box answers.
  int32 DefaultAnswer() const;

 private:
  void ShowOnGuiThread();
  void Answer(int32 index);

  std::string title_;
  std::string text_;
  std::vector<std::string> buttons_;
  alert_type type_;
  std::mutex lock_;
  std::condition_variable answered_;
  bool done_ = false;
  int32 answer_ = 0;
  void* box_ = nullptr;  // the QMessageBox while shown (GUI thread only)
};

class BAlert {
 public:
  BAlert(const char* title, const char* text, const char* button0, const char* button1 = nullptr,
         const char* button2 = nullptr, button_width width = B_WIDTH_AS_USUAL,
         alert_type type = B_INFO_ALERT);
  BAlert(const char* title, const char* text, const char* button0, const char* button1,
         const char* button2, alert_type type)
      : BAlert(title, text, button0, button1, button2, B_WIDTH_AS_USUAL, type) {}

  // The chosen button's index (0 for the first). Deletes the alert.
  int32 Go();

  // The box's window title and icon, for the icon names the system uses.
  static bool IsGuiThread();

 private:
  ~BAlert() = default;
  int32 GoModal();

  std::string title_;
  std::string text_;
  std::vector<std::string> buttons_;
  alert_type type_;
};
