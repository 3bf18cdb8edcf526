/*
 * Runs programs as child processes for the tests and prepares or reads the files they work on. A
 * run to completion collects output through files and returns the exit status with it; a started
 * run hands back its process id and a pipe with its error output, so that a test can act while it
 * is going. Both point XDG_CONFIG_HOME at the test's own folder and give the child an empty
 * standard input. The remaining helpers make repeatable contents, split output into lines and
 * query JSON through python3.
 */
#include "veskctl/VeskctlTest_testutil.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

std::string Slurp(int fd) {
  std::string text;
  char buffer[4096];
  ssize_t got;
  while ((got = read(fd, buffer, sizeof(buffer))) > 0) text.append(buffer, (size_t)got);
  return text;
}

}  // namespace

// The pointers borrow from program and arguments, which must outlive the array. execv needs the
// null at the end.
std::vector<char*> ArgumentVector(const std::string& program,
                                  const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  return argv;
}

// Output files lie beside config under fixed names, so two such runs with the same parent folder
// must not overlap. Status 127 means the program could not be executed, 126 that privileges could
// not be dropped, and -1 that it did not exit by itself.
Result RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                  const std::string& config, const std::string& standardOutput, bool unprivileged) {
  std::string outPath = standardOutput.empty() ? config + "/../out.txt" : standardOutput;
  std::string errPath = config + "/../err.txt";
  pid_t child = fork();
  if (child == 0) {
    int in = open("/dev/null", O_RDONLY);
    // A file named by the caller is not truncated, and out stays empty for it. All files are
    // opened before privileges are dropped, so an unprivileged child can still write to them.
    int out =
        open(outPath.c_str(), O_WRONLY | O_CREAT | (standardOutput.empty() ? O_TRUNC : 0), 0600);
    int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    // Groups go first and the user last: after setuid the process no longer has the right to
    // change its groups.
    if (unprivileged &&
        (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0))
      _exit(126);
    std::vector<char*> argv = ArgumentVector(program, arguments);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  Result result;
  int status = 0;
  struct rusage usage = {};
  // wait4 reports the usage of this one child, so the peak memory is not mixed with that of
  // earlier runs.
  wait4(child, &status, 0, &usage);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.peakKilobytes = usage.ru_maxrss;
  if (standardOutput.empty()) {
    int out = open(outPath.c_str(), O_RDONLY);
    result.out = Slurp(out);
    close(out);
  }
  int err = open(errPath.c_str(), O_RDONLY);
  result.err = Slurp(err);
  close(err);
  return result;
}

Running StartProgram(const std::string& program, const std::vector<std::string>& arguments,
                     const std::string& config) {
  int pipeEnds[2];
  Running running;
  if (pipe(pipeEnds) != 0) return running;
  pid_t child = fork();
  if (child == 0) {
    int in = open("/dev/null", O_RDONLY);
    int out = open("/dev/null", O_WRONLY);
    dup2(in, 0);
    dup2(out, 1);
    dup2(pipeEnds[1], 2);
    close(pipeEnds[0]);
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    std::vector<char*> argv = ArgumentVector(program, arguments);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  // The parent must give up its write end, or reading the pipe would never reach the end after the
  // child exits.
  close(pipeEnds[1]);
  running.pid = child;
  running.errors = pipeEnds[0];
  return running;
}

// A final newline adds no empty line, but empty lines between others are kept: "a\n\nb\n" gives
// three entries, and an empty text gives none.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream stream(text);
  std::string line;
  while (std::getline(stream, line)) lines.push_back(line);
  return lines;
}

// A file that cannot be opened reads as an empty string, so a comparison of two missing files
// succeeds.
std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream contents;
  contents << file.rdbuf();
  return contents.str();
}

void WriteFile(const std::string& path, const std::string& contents) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << contents;
}

// Access and modification time are set an hour ahead, so the change shows even when the file was
// last written within the same second.
void WriteFileLater(const std::string& path, const std::string& contents) {
  WriteFile(path, contents);
  struct timeval times[2];
  gettimeofday(&times[0], nullptr);
  times[0].tv_sec += 3600;
  times[1] = times[0];
  utimes(path.c_str(), times);
}

bool Holds(const std::vector<std::string>& paths, const std::string& path) {
  return std::find(paths.begin(), paths.end(), path) != paths.end();
}

// The same i always gives the same bytes. Sizes repeat every seven: i = 0 gives 1000 bytes, i = 3
// gives 112000, i = 6 gives 223000. Even i repeats thirteen letters and compresses well; odd i
// gives pseudo-random bytes.
std::string Contents(int i) {
  std::string text;
  unsigned seed = 2654435761u * (unsigned)(i + 1);
  size_t size = 1000 + (size_t)(i % 7) * 37000;
  for (size_t n = 0; n < size; n++) {
    seed = seed * 1103515245u + 12345u;
    text.push_back(i % 2 ? (char)(seed >> 24) : (char)('a' + n % 13));
  }
  return text;
}

// The expression is Python that reads the parsed document as d. It is placed between single quotes
// in a shell command, so it must contain none, and scratch must be a path without spaces.
std::string JsonValue(const std::string& text, const std::string& expression,
                      const std::string& scratch) {
  WriteFile(scratch, text);
  std::string command =
      "python3 -c 'import json,sys\ntry:\n d=json.load(open(sys.argv[1]))\n"
      "except ValueError:\n print(\"<invalid>\"); sys.exit()\nprint(" +
      expression + ")' " + scratch;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return "<no python3>";
  std::string value;
  char buffer[4096];
  size_t got;
  while ((got = fread(buffer, 1, sizeof(buffer), pipe)) > 0) value.append(buffer, got);
  pclose(pipe);
  while (!value.empty() && value.back() == '\n') value.pop_back();
  return value;
}
