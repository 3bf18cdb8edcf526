/*
 * Runs a job from the command line: it draws a progress line, prints alerts, answers them from the
 * terminal or from a prepared answer, and passes messages to the job until it quits. Run takes
 * from queue_ what PostMessage puts there, under queueLock_. The progress state and the output to
 * options_.errors are guarded by outputLock_; methods ending in Locked expect the caller to hold
 * it, and since it is not recursive they must not call the public methods that take it. Interrupt
 * only sets a flag, which the waiting loops poll.
 */
#include "jobs/ConsoleHost.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstring>

#include "platform/AppDefs.h"
#include "platform/Terminal.h"

namespace {

// The progress line is redrawn at most this often (microseconds), so that a
// run over many small files does not spend its time on the terminal.
const int64 kRedrawInterval = 100000;

// Set by Interrupt (a signal); lock-free, so a handler may store it.
std::atomic<bool> gInterrupted{false};

// A steady clock does not jump when the system time is set. Its zero point is arbitrary, so only
// differences between two values mean anything.
int64 NowMicros() {
  using namespace std::chrono;
  return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

std::string HumanBytes(int64 bytes) {
  static const char* const kUnits[] = {"B", "KiB", "MiB", "GiB", "TiB"};
  double value = (double)bytes;
  int unit = 0;
  // Stops at TiB, the last entry of kUnits, however large the value. 1536 bytes become "1.5 KiB",
  // while anything under 1024 is printed exactly.
  while (value >= 1024.0 && unit < 4) {
    value /= 1024.0;
    unit++;
  }
  char text[32];
  if (unit == 0)
    snprintf(text, sizeof(text), "%lld B", (long long)bytes);
  else
    snprintf(text, sizeof(text), "%.1f %s", value, kUnits[unit]);
  return text;
}

std::string Trimmed(const char* line) {
  std::string text(line);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
    text.pop_back();
  size_t start = 0;
  while (start < text.size() && text[start] == ' ') start++;
  return text.substr(start);
}

// Whether the two texts are the same but for the case of their letters.
bool SameIgnoringCase(const std::string& one, const std::string& other) {
  // With both ends given, std::equal also compares the lengths, so a mere prefix does not match.
  // The casts in the comparison matter because tolower is undefined for negative char values.
  return std::equal(one.begin(), one.end(), other.begin(), other.end(), [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) ==
           std::tolower(static_cast<unsigned char>(b));
  });
}

// The button named by answer: its label in any case or its 1-based number;
// -1 when answer names none.
int32 ButtonNamed(const std::vector<std::string>& buttons, const std::string& answer) {
  // Labels go before numbers, so a button labelled "2" wins over the second button.
  for (size_t i = 0; i < buttons.size(); i++) {
    if (SameIgnoringCase(buttons[i], answer)) return (int32)i;
  }
  // Digits only and at most three of them, so atoi can neither overflow nor see a sign. "2" gives
  // index 1, while "0" fails the range check below.
  if (!answer.empty() && answer.size() < 4 &&
      answer.find_first_not_of("0123456789") == std::string::npos) {
    int32 number = atoi(answer.c_str());
    if (number >= 1 && (size_t)number <= buttons.size()) return number - 1;
  }
  return -1;
}

}  // namespace

ConsoleHost::ConsoleHost(const ConsoleOptions& options) : options_(options) {}

ConsoleHost::~ConsoleHost() {
  std::lock_guard<std::mutex> lock(outputLock_);
  ClearProgressLocked();
}

std::string ConsoleHost::AlertLine(const char* title, const char* text) {
  std::string line(title ? title : "");
  // A title that brings its own colon does not get a second one: "Error" and "Error:" both give
  // "Error: ".
  if (!line.empty()) line += line.back() == ':' ? " " : ": ";
  std::string body(text ? text : "");
  // One alert, one line: line breaks inside the text become spaces.
  for (char& c : body) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  while (!body.empty() && body.back() == ' ') body.pop_back();
  return line + body;
}

// The width counts bytes, not characters. "abcdefghij" at width 7 keeps 4 bytes, 2 on each side,
// and gives "ab...ij".
std::string ConsoleHost::TruncateMiddle(const std::string& text, size_t width) {
  if (text.size() <= width) return text;
  if (width < 5) return text.substr(0, width);
  size_t keep = width - 3;
  size_t head = keep / 2;
  size_t tail = keep - head;
  // Keep whole UTF-8 sequences: never start the tail on a continuation byte
  // and never end the head inside a sequence.
  while (head > 0 && ((unsigned char)text[head] & 0xC0) == 0x80) head--;
  // The tail start only moves forwards and the head end only backwards, so the result can get
  // shorter than width but not longer.
  size_t tailStart = text.size() - tail;
  while (tailStart < text.size() && ((unsigned char)text[tailStart] & 0xC0) == 0x80) tailStart++;
  return text.substr(0, head) + "..." + text.substr(tailStart);
}

int32 ConsoleHost::ScriptedAnswer(const std::vector<std::string>& buttons, bool hasAnswer,
                                  const std::string& answer) {
  if (buttons.empty()) return 0;
  if (hasAnswer) {
    int32 index = ButtonNamed(buttons, answer);
    if (index >= 0) return index;
  }
  // The last button is the default when no answer is given or it fits no button;
  // AskOnTerminalLocked keeps to the same rule.
  return (int32)buttons.size() - 1;
}

void ConsoleHost::SetLine(JobLine line, const char* text) {
  std::lock_guard<std::mutex> lock(outputLock_);
  lines_[(int)line] = text ? text : "";
  // The names line changes with the items and may be throttled; a change to another line is drawn
  // at once.
  DrawProgressLocked(line != JobLine::kNames);
}

void ConsoleHost::ShowWaiting(const char* text) {
  // SetLine takes outputLock_ itself, so it has to come before the lock below or this thread would
  // deadlock.
  SetLine(JobLine::kNames, text);
  std::lock_guard<std::mutex> lock(outputLock_);
  if (options_.terminal && !options_.quiet) return;
  fprintf(options_.errors, "%s\n", text ? text : "");
  fflush(options_.errors);
}

void ConsoleHost::ItemDone(int64 bytes) {
  std::lock_guard<std::mutex> lock(outputLock_);
  items_++;
  if (bytes > 0) bytes_ += bytes;
  DrawProgressLocked(false);
}

// Also restarts the counters and the clock, so it has to be called before the first ItemDone that
// is to count towards these totals.
void ConsoleHost::SetExpected(int64 items, int64 bytes) {
  std::lock_guard<std::mutex> lock(outputLock_);
  expectedItems_ = items;
  expectedBytes_ = bytes;
  items_ = 0;
  bytes_ = 0;
  startMicros_ = NowMicros();
}

std::string ConsoleHost::ProgressText(int64 items, int64 bytes, int64 expectedItems,
                                      int64 expectedBytes, int64 elapsedMicros) {
  double fraction = 0;
  // Bytes decide when their total is known, items only otherwise; with neither there is no text at
  // all.
  if (expectedBytes > 0)
    fraction = (double)bytes / (double)expectedBytes;
  else if (expectedItems > 0)
    fraction = (double)items / (double)expectedItems;
  else
    return "";
  // Totals are estimates that the work can exceed. The cap keeps the line from showing 100% or
  // more and the time left from turning negative.
  if (fraction > 0.99) fraction = 0.99;
  int percent = (int)(fraction * 100);
  std::string text = std::to_string(percent) + "%";
  if (fraction <= 0 || elapsedMicros <= 0) return text;
  // Elapsed time over fraction is the expected total, and the unfinished share of it is what is
  // left; 0.5 rounds. At 25% after 30 s that is 30 / 0.25 * 0.75 = 90, shown as "about 1 min 30 s
  // left".
  int64 left = (int64)((double)elapsedMicros / fraction * (1 - fraction) / 1000000 + 0.5);
  if (left >= 3600)
    text += ", about " + std::to_string(left / 3600) + " h " + std::to_string(left % 3600 / 60) +
            " min left";
  else if (left >= 60)
    text +=
        ", about " + std::to_string(left / 60) + " min " + std::to_string(left % 60) + " s left";
  else
    text += ", about " + std::to_string(left) + " s left";
  return text;
}

// The lock is held until the question is answered, so progress from other threads cannot write
// into it. With one button or none nothing is asked and the result is 0.
int32 ConsoleHost::Alert(const char* title, const char* text,
                         const std::vector<std::string>& buttons, AlertIcon icon) {
  std::lock_guard<std::mutex> lock(outputLock_);
  ClearProgressLocked();
  std::string line = AlertLine(title, text);
  int32 choice = 0;
  if (buttons.size() > 1) {
    std::string choices;
    for (size_t i = 0; i < buttons.size(); i++) {
      if (i > 0) choices += "/";
      choices += buttons[i];
    }
    if (options_.terminal && options_.input != nullptr) {
      fprintf(options_.errors, "%s [%s] ", line.c_str(), choices.c_str());
      fflush(options_.errors);
      choice = AskOnTerminalLocked(buttons);
    } else {
      choice = ScriptedAnswer(buttons, options_.hasAnswer, options_.answer);
      // The chosen label is printed as well, so that a log shows how the question was decided.
      fprintf(options_.errors, "%s [%s] %s\n", line.c_str(), choices.c_str(),
              buttons[choice].c_str());
    }
  } else {
    fprintf(options_.errors, "%s\n", line.c_str());
  }
  fflush(options_.errors);
  DrawProgressLocked(true);
  return choice;
}

int32 ConsoleHost::AskToChangeMedium(const char* title, const char* text,
                                     const std::vector<std::string>& buttons) {
  // Has to be decided before the lock is taken, since Alert takes it too. Without a terminal, a
  // request with one button returns at once instead of waiting.
  if (buttons.size() != 1 || !options_.terminal || options_.input == nullptr)
    return Alert(title, text, buttons, AlertIcon::kWarning);
  std::lock_guard<std::mutex> lock(outputLock_);
  ClearProgressLocked();
  fprintf(options_.errors, "%s [press Enter] ", AlertLine(title, text).c_str());
  fflush(options_.errors);
  char reply[256];
  // Without a reply no Enter has ended the line, so it is ended here. The result is 0 in that case
  // too, so it does not tell a caller about a cancel.
  if (!WaitForInput() || fgets(reply, sizeof(reply), options_.input) == nullptr)
    fprintf(options_.errors, "\n");
  DrawProgressLocked(true);
  return 0;
}

bool ConsoleHost::WaitForInput() {
  // The terminal is polled so that a cancel (Ctrl-C) ends a question that
  // nobody answers; the console is the one place the jobs read a terminal.
  for (;;) {
    // Both are needed: the signal flag becomes a real cancel only in NextMessage, on the thread
    // that runs the queue.
    if (gInterrupted.load() || Canceled()) return false;
    status_t ready = wait_for_input(options_.input, 100000);
    if (ready == B_OK) return true;
    if (ready != B_TIMED_OUT && ready != B_INTERRUPTED) return true;  // let the read report it
  }
}

// A bare Enter takes the last button, and an answer that fits no button is asked for again.
int32 ConsoleHost::AskOnTerminalLocked(const std::vector<std::string>& buttons) {
  char reply[256];
  while (WaitForInput() && fgets(reply, sizeof(reply), options_.input) != nullptr) {
    std::string answer = Trimmed(reply);
    if (answer.empty()) return (int32)buttons.size() - 1;
    int32 index = ButtonNamed(buttons, answer);
    if (index >= 0) return index;
    fprintf(options_.errors, "Please answer one of the choices: ");
    fflush(options_.errors);
  }
  // End of input: the alert's last button, as without a terminal.
  fprintf(options_.errors, "%s\n", buttons.back().c_str());
  return (int32)buttons.size() - 1;
}

void ConsoleHost::PostMessage(uint32 what) {
  {
    std::lock_guard<std::mutex> lock(queueLock_);
    queue_.push_back(what);
  }
  // Notified after the lock is released, so that the woken thread does not have to wait for it.
  queueChanged_.notify_one();
}

void ConsoleHost::PlaySound(const char* path) {
  // The command line plays no sounds; a completed job says so by its status.
}

// Does no more than store the flag, since locks and stdio are not allowed in a signal handler. The
// flag is shared by all hosts and is not reset, so it holds for the rest of the process.
void ConsoleHost::Interrupt() { gInterrupted.store(true); }

uint32 ConsoleHost::NextMessage() {
  std::unique_lock<std::mutex> lock(queueLock_);
  // Messages already queued are handed out before a cancel is looked at.
  while (queue_.empty()) {
    // A cancel that comes from outside (a signal) posts nothing: wake up now
    // and then to see it.
    if (gInterrupted.load()) Cancel();
    if (Canceled()) return B_QUIT_REQUESTED;
    queueChanged_.wait_for(lock, std::chrono::milliseconds(100));
  }
  uint32 what = queue_.front();
  queue_.pop_front();
  return what;
}

Job::Outcome ConsoleHost::Run(Job& job) {
  job.Start();
  for (;;) {
    uint32 what = NextMessage();
    if (what == B_QUIT_REQUESTED) break;
    if (what == kCancelMessage) {
      Cancel();
      break;
    }
    job.MessageReceived(what);
  }
  // Both ways out of the loop pass here, so the outcome is read only after the job was told to
  // quit.
  job.QuitRequested();
  std::lock_guard<std::mutex> lock(outputLock_);
  ClearProgressLocked();
  return job.GetOutcome();
}

std::string ConsoleHost::Line(JobLine line) const {
  std::lock_guard<std::mutex> lock(outputLock_);
  return lines_[(int)line];
}

int64 ConsoleHost::ItemsDone() const {
  std::lock_guard<std::mutex> lock(outputLock_);
  return items_;
}

int64 ConsoleHost::BytesDone() const {
  std::lock_guard<std::mutex> lock(outputLock_);
  return bytes_;
}

void ConsoleHost::DrawProgressLocked(bool force) {
  if (!options_.terminal || options_.quiet) return;
  int64 now = NowMicros();
  // A line that was cleared is redrawn without waiting for the interval, because progressShown_ is
  // then false.
  if (!force && progressShown_ && now - lastDrawMicros_ < kRedrawInterval) return;
  lastDrawMicros_ = now;

  std::string head;
  if (!lines_[(int)JobLine::kFullIncremental].empty())
    head += "[" + lines_[(int)JobLine::kFullIncremental] + "] ";
  if (!lines_[(int)JobLine::kOperation].empty()) head += lines_[(int)JobLine::kOperation] + " ";
  char counts[64];
  snprintf(counts, sizeof(counts), "%lld files, %s  ", (long long)items_,
           HumanBytes(bytes_).c_str());
  head += counts;
  std::string progress =
      ProgressText(items_, bytes_, expectedItems_, expectedBytes_, now - startMicros_);
  if (!progress.empty()) head += progress + "  ";

  // One column stays free so that the line does not wrap; a carriage return could not go back over
  // a wrapped line. 80 columns give 79, which is also the fallback for an unknown width.
  size_t width = options_.columns > 1 ? (size_t)options_.columns - 1 : 79;
  std::string line;
  if (head.size() >= width) {
    line = TruncateMiddle(head, width);
  } else {
    // The name gets what the head leaves over: at width 79, a head of 50 bytes leaves 29.
    line = head + TruncateMiddle(lines_[(int)JobLine::kNames], width - head.size());
  }
  // Carriage return, the line, and erase to the end of the terminal line.
  fprintf(options_.errors, "\r%s\x1b[K", line.c_str());
  fflush(options_.errors);
  progressShown_ = true;
}

void ConsoleHost::ClearProgressLocked() {
  // Only DrawProgressLocked sets this, and only on a terminal, so no escape sequences end up in
  // redirected output.
  if (!progressShown_) return;
  fprintf(options_.errors, "\r\x1b[K");
  fflush(options_.errors);
  progressShown_ = false;
}
