// What the interface kit's tests share: one QApplication for the test
// program (offscreen), an event pump, and the folder for window pictures.
#pragma once

#include <functional>
#include <string>

#include "app/kit/Window.h"

class QWidget;

// Runs the GUI thread's events until done() holds or about thirty seconds have
// passed; returns done().
bool pump_events_until(const std::function<bool()>& done);
// Runs the events that are queued now.
void pump_events();
// Saves a picture of a window into the build's screenshots folder.
void save_test_picture(QWidget* widget, const std::string& name);
// The top-level alert box showing now with this text, or null.
class QMessageBox;
QMessageBox* find_alert_box(const std::string& textPart);

// The first open window of class W, or null.
template <typename W>
W* find_window() {
  for (int32 i = 0; i < BWindow::CountWindows(); i++) {
    if (W* window = dynamic_cast<W*>(BWindow::WindowAt(i))) return window;
  }
  return nullptr;
}
// Whether the window has closed (it is no longer among the open windows).
bool window_is_gone(BWindow* window);
