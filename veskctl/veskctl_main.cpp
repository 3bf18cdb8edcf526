// veskctl: Tandro Backup's jobs without a window.
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "jobs/ConsoleHost.h"
#include "veskctl/CommandLine.h"
#include "veskctl/Veskctl.h"

namespace {

void OnInterrupt(int) { ConsoleHost::Interrupt(); }

int TerminalColumns() {
  struct winsize size;
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
    return size.ws_col;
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
  console.terminal = isatty(STDIN_FILENO) && isatty(STDERR_FILENO);
  console.columns = console.terminal ? TerminalColumns() : 80;
  console.quiet = line.quiet;
  console.hasAnswer = line.hasAnswer;
  console.answer = line.answer;

  // Ctrl-C cancels the job as its Cancel button would: the worker stops at
  // its next item and the records stay consistent.
  struct sigaction action = {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);

  Veskctl veskctl(stdout, console);
  return veskctl.Run(line);
}
