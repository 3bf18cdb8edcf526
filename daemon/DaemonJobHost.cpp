/*
 * Runs ConsoleHost quiet, without terminal or input, and turns an alert or a wait into one log
 * record.
 */
#include "daemon/DaemonJobHost.h"

DaemonJobHost::DaemonJobHost(const DaemonLog* log) : ConsoleHost(Options()), log_(log) {}

// Static, because the constructor calls it for the base class argument, before the object's own
// members exist.
ConsoleOptions DaemonJobHost::Options() {
  ConsoleOptions options;
  options.terminal = false;
  options.quiet = true;
  options.input = nullptr;
  return options;
}

int32 DaemonJobHost::Alert(const char* title, const char* text,
                           const std::vector<std::string>& buttons, AlertIcon) {
  int32 choice = ScriptedAnswer(buttons, false, "");
  std::string line = AlertLine(title, text);
  // The label is added where there was a choice; choice must be a valid index into buttons here.
  if (buttons.size() > 1) line += " [" + buttons[choice] + "]";
  log_->LogMessage(line.c_str());
  return choice;
}

void DaemonJobHost::ShowWaiting(const char* text) {
  SetLine(JobLine::kNames, text);
  log_->LogMessage(text ? text : "");
}
