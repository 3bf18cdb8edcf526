// veskctl: Tandro Backup's jobs without a window.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "jobs/ConsoleHost.h"
#include "platform/Terminal.h"
#include "veskctl/CommandLine.h"
#include "veskctl/Veskctl.h"

namespace {

void OnInterrupt(int) { ConsoleHost::Interrupt(); }

int TerminalColumns() {
  int width = terminal_columns(stderr);
  if (width > 0) return width;
  const char* columns = getenv("COLUMNS");
  int value = columns ? atoi(columns) : 0;
  return value > 0 ? value : 80;
}

}  // namespace

int main(int argc, char** argv) {
  CommandLine line;
  std::string error;
  if (ParseCommandLine(argc, argv, &line, &error) != B_OK) {
    fprintf(stderr, "veskctl: %s\nTry 'veskctl --help'.\n", error.c_str());
    return kExitUsage;
  }

  ConsoleOptions console;
  console.terminal = is_terminal(stdin) && is_terminal(stderr);
  console.columns = console.terminal ? TerminalColumns() : 80;
  console.quiet = line.quiet;
  console.hasAnswer = line.hasAnswer;
  console.answer = line.answer;

  // Ctrl-C cancels the job as its Cancel button would: the worker stops at
  // its next item and the records stay consistent.
  if (call_on_interrupt(OnInterrupt) != B_OK)
    fprintf(stderr, "veskctl: Ctrl-C ends the program at once, without cancelling the job.\n");

  Veskctl veskctl(stdout, console);
  return veskctl.Run(line);
}
