#include "jobs/ConsoleHost.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>

#include "platform/AppDefs.h"
#include "settings/StringTable.h"

namespace {

// Everything written to a FILE*, read back.
std::string Contents(FILE* file) {
  fflush(file);
  long size = ftell(file);
  std::string text(size > 0 ? (size_t)size : 0, '\0');
  rewind(file);
  size_t got = fread(text.data(), 1, text.size(), file);
  text.resize(got);
  return text;
}

FILE* InputOf(const char* text) {
  FILE* file = tmpfile();
  fputs(text, file);
  rewind(file);
  return file;
}

TEST(ConsoleHostTest, AlertLineJoinsTitleAndText) {
  EXPECT_EQ(ConsoleHost::AlertLine("Error", "Error loading catalog Home."),
            "Error: Error loading catalog Home.");
  EXPECT_EQ(ConsoleHost::AlertLine("Error:", "Error verifying file: /a."),
            "Error: Error verifying file: /a.");
  EXPECT_EQ(ConsoleHost::AlertLine("Error", "two\nlines "), "Error: two lines");
  EXPECT_EQ(ConsoleHost::AlertLine("", "bare"), "bare");
}

TEST(ConsoleHostTest, ScriptedAnswerPicksNamedOrLastButton) {
  const std::vector<std::string> buttons = {"Cancel", "Retry", "Continue"};
  struct Case {
    bool hasAnswer;
    const char* answer;
    int32 expected;
  } cases[] = {
      {false, "", 2},        {true, "retry", 1}, {true, "CANCEL", 0},
      {true, "2", 1},        {true, "4", 2},     {true, "0", 2},
      {true, "nonsense", 2}, {true, "", 2},      {true, "Continue", 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ConsoleHost::ScriptedAnswer(buttons, c.hasAnswer, c.answer), c.expected)
        << "answer '" << c.answer << "'";
  }
  EXPECT_EQ(ConsoleHost::ScriptedAnswer({}, true, "x"), 0);
}

TEST(ConsoleHostTest, TruncateMiddleKeepsBothEndsAndWholeCharacters) {
  EXPECT_EQ(ConsoleHost::TruncateMiddle("/short", 20), "/short");
  std::string cut = ConsoleHost::TruncateMiddle("/home/user/a/very/long/path/file.txt", 20);
  EXPECT_LE(cut.size(), 20u);
  EXPECT_EQ(cut.substr(0, 5), "/home");
  EXPECT_EQ(cut.substr(cut.size() - 4), ".txt");
  EXPECT_NE(cut.find("..."), std::string::npos);
  // "é" is two bytes; no cut may leave half of one.
  std::string accents = "/éééééééééééééééééééé";
  std::string cutAccents = ConsoleHost::TruncateMiddle(accents, 12);
  for (size_t i = 0; i < cutAccents.size(); i++) {
    unsigned char c = cutAccents[i];
    if (c == 0xC3) {
      ASSERT_LT(i + 1, cutAccents.size());
    }
    if ((c & 0xC0) == 0x80) {
      ASSERT_GT(i, 0u) << "continuation byte at the start";
    }
  }
  EXPECT_EQ(cutAccents.find("...") % 2, 1u);
}

TEST(ConsoleHostTest, AlertsWithoutTerminalPrintOneLineAndAnswerByScript) {
  FILE* errors = tmpfile();
  ConsoleOptions options;
  options.errors = errors;
  options.hasAnswer = true;
  options.answer = "Skip";
  ConsoleHost host(options);

  EXPECT_EQ(host.Alert("Error", "Volume /x is missing.", {"OK"}, AlertIcon::kStop), 0);
  EXPECT_EQ(host.Alert("Insert", "Insert disk 2", {"Skip", "Cancel", "OK"}, AlertIcon::kInfo), 0);
  EXPECT_EQ(Contents(errors),
            "Error: Volume /x is missing.\n"
            "Insert: Insert disk 2 [Skip/Cancel/OK] Skip\n");
  fclose(errors);
}

TEST(ConsoleHostTest, QuestionsOnATerminalReadTheAnswer) {
  struct Case {
    const char* typed;
    int32 expected;
  } cases[] = {
      {"cancel\n", 0}, {"2\n", 1}, {"\n", 2}, {"what\nok\n", 2}, {"", 2}, {"maybe\n1\n", 0},
  };
  for (const Case& c : cases) {
    FILE* errors = tmpfile();
    FILE* input = InputOf(c.typed);
    ConsoleOptions options;
    options.errors = errors;
    options.input = input;
    options.terminal = true;
    options.quiet = true;
    ConsoleHost host(options);
    EXPECT_EQ(host.Alert("Disk", "Insert disk 2", {"Cancel", "Retry", "OK"}, AlertIcon::kInfo),
              c.expected)
        << "typed '" << c.typed << "'";
    EXPECT_EQ(Contents(errors).rfind("Disk: Insert disk 2 [Cancel/Retry/OK] ", 0), 0u);
    fclose(input);
    fclose(errors);
  }
}

TEST(ConsoleHostTest, ProgressLineOnlyOnATerminalAndNotWhenQuiet) {
  for (bool terminal : {false, true}) {
    for (bool quiet : {false, true}) {
      FILE* errors = tmpfile();
      ConsoleOptions options;
      options.errors = errors;
      options.terminal = terminal;
      options.quiet = quiet;
      options.columns = 60;
      {
        ConsoleHost host(options);
        // The name line is redrawn at most ten times a second; the other
        // two lines are drawn at once.
        host.SetLine(JobLine::kNames, "/data/one");
        host.SetLine(JobLine::kFullIncremental, "Full");
        host.SetLine(JobLine::kOperation, "Currently backing up:");
        host.ItemDone(2048);
        EXPECT_EQ(host.ItemsDone(), 1);
        EXPECT_EQ(host.BytesDone(), 2048);
        EXPECT_EQ(host.Line(JobLine::kNames), "/data/one");
      }
      std::string text = Contents(errors);
      if (terminal && !quiet) {
        EXPECT_NE(text.find("[Full] Currently backing up:"), std::string::npos);
        EXPECT_NE(text.find("/data/one"), std::string::npos);
        // Every drawing starts with a carriage return and never ends a line.
        EXPECT_EQ(text.find('\n'), std::string::npos);
        EXPECT_EQ(text[0], '\r');
      } else {
        EXPECT_EQ(text, "") << "terminal " << terminal << " quiet " << quiet;
      }
      fclose(errors);
    }
  }
}

// A wait for another run is one line of its own where there is no
// progress line to show it in.
TEST(ConsoleHostTest, AWaitIsALineOfItsOwnWithoutAProgressLine) {
  const char kWaiting[] = "Waiting for another run of Home to end\u2026";
  for (bool terminal : {false, true}) {
    for (bool quiet : {false, true}) {
      FILE* errors = tmpfile();
      ConsoleOptions options;
      options.errors = errors;
      options.terminal = terminal;
      options.quiet = quiet;
      {
        ConsoleHost host(options);
        host.ShowWaiting(kWaiting);
        EXPECT_EQ(host.Line(JobLine::kNames), kWaiting);
      }
      std::string text = Contents(errors);
      if (terminal && !quiet) {
        EXPECT_NE(text.find(kWaiting), std::string::npos);  // in the progress line
        EXPECT_EQ(text.find('\n'), std::string::npos);
      } else {
        EXPECT_EQ(text, std::string(kWaiting) + "\n") << "terminal " << terminal;
      }
      fclose(errors);
    }
  }
}

// A job that counts its messages and, from a second thread, posts a few
// 'StCg' and then B_QUIT_REQUESTED, as a worker does.
class CountingJob : public Job {
 public:
  explicit CountingJob(JobHost* host) : Job(host) {}
  void Start() override { Host()->PostMessage(kStartCatalogMessage); }
  void MessageReceived(uint32 what) override {
    if (what != kStartCatalogMessage) return;
    starts++;
    if (worker.joinable()) worker.join();
    worker = std::thread([this] {
      Host()->PostMessage(starts < 3 ? kStartCatalogMessage : (uint32)B_QUIT_REQUESTED);
    });
  }
  void QuitRequested() override {
    if (worker.joinable()) worker.join();
    quits++;
    SetOutcome(Host()->Canceled() ? Outcome::kCanceled : Outcome::kCompleted);
  }
  int starts = 0;
  int quits = 0;
  std::thread worker;
};

TEST(ConsoleHostTest, RunDispatchesUntilQuit) {
  FILE* errors = tmpfile();
  ConsoleOptions options;
  options.errors = errors;
  ConsoleHost host(options);
  CountingJob job(&host);
  EXPECT_EQ(host.Run(job), Job::Outcome::kCompleted);
  EXPECT_EQ(job.starts, 3);
  EXPECT_EQ(job.quits, 1);
  fclose(errors);
}

TEST(ConsoleHostTest, CancelFromOutsideEndsTheRun) {
  FILE* errors = tmpfile();
  ConsoleOptions options;
  options.errors = errors;
  ConsoleHost host(options);
  // A job that never posts anything after its start: only the cancel flag,
  // set as a signal handler would, can end the run.
  class IdleJob : public Job {
   public:
    using Job::Job;
    void Start() override {}
    void QuitRequested() override { SetOutcome(Outcome::kCanceled); }
  } job(&host);
  std::thread canceller([&host] { host.Cancel(); });
  EXPECT_EQ(host.Run(job), Job::Outcome::kCanceled);
  canceller.join();
  fclose(errors);
}

}  // namespace

TEST(ConsoleHostTest, ProgressAgainstThePreviousRunGivesAShareAndTheTimeLeft) {
  struct Case {
    int64 items, bytes, expectedItems, expectedBytes, elapsedMicros;
    const char* text;
  } cases[] = {
      {5, 0, 0, 0, 1000000, ""},                             // nothing to go by
      {5, 0, 20, 0, 10000000, "25%, about 30 s left"},       // files only
      {1, 500, 20, 1000, 30000000, "50%, about 30 s left"},  // bytes count first
      {0, 0, 20, 1000, 1000000, "0%"},                       // nothing done yet
      {30, 5000, 20, 1000, 1000000, "99%, about 0 s left"},  // more than last time
      {1, 100, 0, 1000, 60000000, "10%, about 9 min 0 s left"},
      {1, 10, 0, 1000, 60000000, "1%, about 1 h 39 min left"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ConsoleHost::ProgressText(c.items, c.bytes, c.expectedItems, c.expectedBytes,
                                        c.elapsedMicros),
              c.text);

  FILE* errors = tmpfile();
  ConsoleOptions options;
  options.errors = errors;
  options.terminal = true;
  options.columns = 120;
  {
    ConsoleHost host(options);
    host.SetExpected(4, 0);
    host.SetLine(JobLine::kOperation, "Currently backing up:");
    host.ItemDone(10);
    host.ItemDone(10);
    host.SetLine(JobLine::kFullIncremental, "Incremental");
  }
  EXPECT_NE(Contents(errors).find("2 files, 20 B  50%"), std::string::npos) << Contents(errors);
  fclose(errors);
}

namespace {

// A disk-change request on a terminal waits for the person's Enter (a line
// read from the input); without a terminal it only prints the request.
TEST(ConsoleHostTest, DiskChangeWaitsForEnterOnATerminal) {
  for (bool terminal : {true, false}) {
    FILE* errors = tmpfile();
    FILE* input = InputOf("\nrest\n");
    ConsoleOptions options;
    options.errors = errors;
    options.input = input;
    options.terminal = terminal;
    options.quiet = true;
    ConsoleHost host(options);
    const char* text =
        "Please be sure that the disk containing segment 2 of the media item is mounted.";
    EXPECT_EQ(host.AskToChangeMedium("Error", text, {"OK"}), 0);
    char left[16] = {};
    ASSERT_NE(fgets(left, sizeof(left), input), nullptr);
    // On the terminal the empty line was taken; otherwise nothing was read.
    EXPECT_STREQ(left, terminal ? "rest\n" : "\n");
    std::string shown = Contents(errors);
    EXPECT_EQ(shown.find(std::string("Error: ") + text), 0u) << shown;
    EXPECT_EQ(shown.find("[press Enter]") != std::string::npos, terminal) << shown;
    fclose(input);
    fclose(errors);
  }
}

}  // namespace

namespace {

// A console host that keeps what the medium's questions put to it.
class AskedHost : public ConsoleHost {
 public:
  explicit AskedHost(const ConsoleOptions& options) : ConsoleHost(options) {}
  int32 AskToChangeMedium(const char* title, const char* text,
                          const std::vector<std::string>& buttons) override {
    asked = {title, text};
    this->buttons = buttons;
    return ConsoleHost::AskToChangeMedium(title, text, buttons);
  }
  std::pair<std::string, std::string> asked;
  std::vector<std::string> buttons;
};

// Every medium's question, tape or disk, comes to the host as a question
// titled "Error" with the string table's text and buttons, the piece counted
// from 1 and the drive named; without a terminal the scripted answer (or
// the last button) is taken.
TEST(ConsoleHostTest, TheMediumsQuestionsAreAskedWithTheirTexts) {
  // The built-in English table.
  ASSERT_EQ(LoadStringTable(TANDRO_BUILD_DIR "/no-language-here"), B_OK);
  struct Case {
    MediumQuestion question;
    uint32 piece;
    std::string text;
    std::vector<std::string> buttons;
    int32 answer;
  } cases[] = {
      {MediumQuestion::kMountTape,
       1,
       "Please be sure that the tape containing segment 2 of the media item is mounted.",
       {"OK", "Cancel"},
       1},
      {MediumQuestion::kMoreSegments,
       3,
       "Are there anymore segments in this catalog?",
       {"Yes", "No"},
       1},
      {MediumQuestion::kMountDisk,
       0,
       "Please be sure that the disk containing segment 1 of the media item is mounted.",
       {"OK"},
       0},
      {MediumQuestion::kMountAgain,
       0,
       "Can't find any volumes at device \\'/dev/sdz\\'. Would you like to try to mount it again?",
       {"No", "Yes"},
       1},
      {MediumQuestion::kSourceDisk, 0, "Insert source disk.", {"OK"}, 0},
      {MediumQuestion::kDestinationDisk, 0, "Insert destination disk.", {"OK"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    FILE* errors = tmpfile();
    ConsoleOptions options;
    options.errors = errors;
    options.input = nullptr;
    options.terminal = false;
    options.quiet = true;
    AskedHost host(options);
    EXPECT_EQ(host.AskMedium(c.question, c.piece, "/dev/sdz"), c.answer);
    EXPECT_EQ(host.asked.first, "Error");
    EXPECT_EQ(host.asked.second, c.text);
    EXPECT_EQ(host.buttons, c.buttons);
    fclose(errors);
  }
}

}  // namespace
