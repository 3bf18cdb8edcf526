// What the interface kit's tests share: one QApplication for the test
// program (offscreen), an event pump, and the folder for window pictures.
#pragma once

#include <functional>
#include <string>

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
