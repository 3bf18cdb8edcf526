/*
 * Turns the argument list of veskctl into a CommandLine, or into an error message with
 * B_BAD_VALUE. The work takes two passes because options may stand before the command they belong
 * to: the first sorts arguments into words and options, then the words select a form from kForms,
 * and the second pass checks the stored options against that form and fills in the fields. Rules
 * that span several options are tested last, when all of them are known. Nothing is run or opened
 * here; only the wording of the command line is judged.
 */
#include "veskctl/CommandLine.h"

#include <cstdlib>
#include <cstring>

namespace {

// One long string built from adjacent literals. It is not derived from kForms, so a change to a
// command or option has to be made in both. Doubled backslashes print as one.
const char kUsage[] =
    "Usage: veskctl COMMAND [OPTIONS]\n"
    "\n"
    "Runs Tandro Backup's jobs without a window, on the records in\n"
    "$XDG_CONFIG_HOME/Tandro Backup Settings (as Vesk does).\n"
    "\n"
    "Records:\n"
    "  selector add NAME PREDICATE [--filter-dir DIR]... [--replace]\n"
    "  selector list [--null]\n"
    "  media add NAME --file PATH [--replace]\n"
    "  media add NAME --tape DEVICE [--replace]\n"
    "  media add NAME --device DEVICE [--replace]\n"
    "                           a removable-disk drive (a device file)\n"
    "  media list [--null]\n"
    "  catalog add NAME --selector SEL --media MEDIA --volume MOUNTPOINT...\n"
    "              [--no-compression] [--verify] [--replace]\n"
    "  catalog list [--null | --json]\n"
    "  default CATALOG          make CATALOG the default catalog\n"
    "\n"
    "  An add refuses a name that is taken unless --replace is given.\n"
    "\n"
    "Jobs:\n"
    "  backup [NAMES] [--full [--yes]] [--no-wait] [--json] [--dry-run] [--threads N]\n"
    "                           back up the catalogs NAMES (joined by commas),\n"
    "                           or the default catalog; --full starts the medium\n"
    "                           afresh once the new backup has finished: asked on\n"
    "                           a terminal, else only with --yes; a summary of\n"
    "                           each run follows on standard output; --dry-run\n"
    "                           lists what a run would take and writes nothing;\n"
    "                           --threads N compresses on N threads (1: on the\n"
    "                           run's own; default: the backup settings, else\n"
    "                           one per core)\n"
    "  events CATALOG [--null | --long | --json]\n"
    "                           the catalog's backup events; --long and --json\n"
    "                           give number, date, kind, files, bytes, ending\n"
    "  files CATALOG EVENT [--null | --json]\n"
    "                           the paths recorded by one event\n"
    "  restore CATALOG EVENT DEST [--verify] [--all-attributes] [--no-wait]\n"
    "          [--threads N] [PATH...]\n"
    "                           restore the event's files (or only PATHs);\n"
    "                           EVENT is a name, a number from events --long,\n"
    "                           or latest\n"
    "                           into the folder DEST; security.* and\n"
    "                           trusted.* attributes come back only when DEST\n"
    "                           is / (the original places) or with\n"
    "                           --all-attributes; --threads N inflates and\n"
    "                           verifies on N threads (1: on the run's own;\n"
    "                           default: the backup settings, else one per\n"
    "                           core)\n"
    "  rebuild MEDIA [--no-wait] recreate the records from what MEDIA holds\n"
    "  check CATALOG [EVENT] [--read-data] [--no-wait]\n"
    "                           read back every record of the event (or of\n"
    "                           all events) and name the damaged ones;\n"
    "                           --read-data checks every payload against the\n"
    "                           record's checksum\n"
    "  copy SOURCE_MOUNTPOINT DEST_MOUNTPOINT [--verify]\n"
    "                           copy every entry of one volume onto another\n"
    "  duplicate DEVICE         copy a whole removable disk onto another\n"
    "                           in the same drive, through an image in\n"
    "                           $TMPDIR (else /tmp)\n"
    "\n"
    "Tapes (DEVICE: a drive that \"tape list\" shows; the first one when left out):\n"
    "  tape list [--null]       the tape drives that Tandrotape publishes\n"
    "  tape rewind [DEVICE]     rewind the tape\n"
    "  tape erase [DEVICE] [--yes]\n"
    "                           erase the whole tape; asks first on a terminal,\n"
    "                           else needs --yes\n"
    "  tape retension [DEVICE]  retension the tape\n"
    "  tape load [DEVICE] IMAGE load another image tape into a simulated drive\n"
    "\n"
    "  A job that needs another tape asks for it on the terminal; without one\n"
    "  it takes --answer (--answer OK when the tapes are changed for it).\n"

    "  A job waits while another run uses its catalog or its medium, and\n"
    "  says so; with --no-wait it is refused at once instead.\n"
    "\n"
    "  Listings show one name a line, with control bytes and backslashes\n"
    "  written as backslash escapes (\\n, \\t, \\\\, \\033); --null writes\n"
    "  the names unchanged, each ended by a NUL byte, for scripts.\n"
    "\n"
    "Options for every command:\n"
    "  --quiet         no progress line on the terminal\n"
    "  --answer TEXT   the answer to every question (a button's label or its\n"
    "                  number); without it and without a terminal, a question\n"
    "                  takes its last button; on a terminal a request to\n"
    "                  change disks waits for Enter\n"
    "  --help          this text\n"
    "  --              what follows is not an option\n"
    "\n"
    "Exit status: 0 success, 1 failure or cancel (also when files could not\n"
    "be backed up, restored, copied or verified), 2 a wrong command line.\n";

// One command: its words, how many operands it takes and which options.
struct CommandForm {
  VeskctlCommand command;
  // Compared with the first word exactly, case included.
  const char* first;
  const char* second;  // null for a one-word command
  // Operands are the words left after the command's own one or two; options and their values do
  // not count.
  int minOperands;
  int maxOperands;      // -1: any number
  const char* options;  // the options it accepts, each as " --name"
};

// FindForm takes the first row that fits, so a one-word command must not share its first word with
// a two-word one further down. Each option needs its leading space, since Accepts searches for it.
// A new option must also be added to the name lists in the first pass and to the assignments in
// the second. --quiet, --answer and --help are missing here because the first pass deals with them
// for every command.
const CommandForm kForms[] = {
    {VeskctlCommand::kSelectorAdd, "selector", "add", 2, 2, " --filter-dir --replace"},
    {VeskctlCommand::kSelectorList, "selector", "list", 0, 0, " --null"},
    {VeskctlCommand::kMediaAdd, "media", "add", 1, 1, " --file --tape --device --replace"},
    {VeskctlCommand::kMediaList, "media", "list", 0, 0, " --null"},
    {VeskctlCommand::kCatalogAdd, "catalog", "add", 1, 1,
     " --selector --media --volume --no-compression --verify --replace"},
    {VeskctlCommand::kCatalogList, "catalog", "list", 0, 0, " --null --json"},
    {VeskctlCommand::kDefault, "default", nullptr, 1, 1, ""},
    {VeskctlCommand::kBackup, "backup", nullptr, 0, 1,
     " --full --yes --no-wait --json --dry-run --threads"},
    {VeskctlCommand::kEvents, "events", nullptr, 1, 1, " --null --long --json"},
    {VeskctlCommand::kFiles, "files", nullptr, 2, 2, " --null --json"},
    {VeskctlCommand::kRestore, "restore", nullptr, 3, -1,
     " --verify --all-attributes --no-wait --threads"},
    {VeskctlCommand::kRebuild, "rebuild", nullptr, 1, 1, " --no-wait"},
    {VeskctlCommand::kCheck, "check", nullptr, 1, 2, " --read-data --no-wait"},
    {VeskctlCommand::kCopy, "copy", nullptr, 2, 2, " --verify"},
    {VeskctlCommand::kTapeList, "tape", "list", 0, 0, " --null"},
    {VeskctlCommand::kTapeRewind, "tape", "rewind", 0, 1, ""},
    {VeskctlCommand::kTapeErase, "tape", "erase", 0, 1, " --yes"},
    {VeskctlCommand::kTapeRetension, "tape", "retension", 0, 1, ""},
    {VeskctlCommand::kTapeLoad, "tape", "load", 1, 2, ""},
    {VeskctlCommand::kDuplicate, "duplicate", nullptr, 1, 1, ""},
};

// Finds the option as a whole word in the form's list. The leading space fixes its start, and the
// character after it must be a space or the end: "--no" would be found at the start of "
// --no-wait" but turned down because '-' follows.
bool Accepts(const CommandForm& form, const std::string& option) {
  std::string needle = " " + option;
  const char* list = form.options;
  const char* found = strstr(list, needle.c_str());
  while (found != nullptr) {
    char after = found[needle.size()];
    if (after == '\0' || after == ' ') return true;
    // A hit that was only the start of a longer name doesn't settle it; the search goes on one
    // character further.
    found = strstr(found + 1, needle.c_str());
  }
  return false;
}

// Callers may pass a null error when they want only the status.
status_t Fail(std::string* error, const std::string& reason) {
  if (error != nullptr) *error = reason;
  return B_BAD_VALUE;
}

// Sets *used to the number of words that name the command, and leaves it alone when nothing fits.
// A group word by itself, such as "tape", finds no form.
const CommandForm* FindForm(const std::vector<std::string>& words, size_t* used) {
  if (words.empty()) return nullptr;
  for (const CommandForm& form : kForms) {
    if (words[0] != form.first) continue;
    if (form.second == nullptr) {
      *used = 1;
      return &form;
    }
    if (words.size() > 1 && words[1] == form.second) {
      *used = 2;
      return &form;
    }
  }
  return nullptr;
}

// A lone "-", a bare "--" and single-dash words such as "-1" are not options and pass as ordinary
// words. The tests run left to right and stop at the first mismatch, so a short or empty word is
// not read past its end.
bool IsOption(const char* word) { return word[0] == '-' && word[1] == '-' && word[2] != '\0'; }

}  // namespace

const char* UsageText() { return kUsage; }

// Clears *line first, so nothing remains from an earlier call. Fields are filled in along the way,
// and after a failure *line may be partly set; use it only when B_OK is returned.
status_t ParseCommandLine(int argc, const char* const* argv, CommandLine* line,
                          std::string* error) {
  *line = CommandLine();

  // First pass: the options that any command takes, and the words. Options
  // that belong to one command are kept with their values for the second
  // pass, which knows the command.
  struct Option {
    // The name with its dashes, without any "=value" part.
    std::string name;
    // Empty for a flag, one value for other options, and one or more for --volume.
    std::vector<std::string> values;
  };
  std::vector<std::string> words;
  std::vector<Option> options;
  bool help = false;
  bool optionsEnded = false;
  // Starts at 1 because argv[0] is the program's own name.
  for (int i = 1; i < argc; i++) {
    const char* word = argv[i];
    // Only the first "--" is dropped; a later one is an ordinary word.
    if (!optionsEnded && strcmp(word, "--") == 0) {
      optionsEnded = true;
      continue;
    }
    if (optionsEnded || !IsOption(word)) {
      // A word after the greedy --volume goes on its list.
      if (!optionsEnded && !options.empty() && options.back().name == "--volume" &&
          !options.back().values.empty()) {
        // Because the list takes every plain word that follows, the catalog's name has to come
        // before --volume or after "--". For example, "catalog add --volume /a /b -- NAME" gives
        // two volumes and the operand NAME. Another stored option also ends the list.
        options.back().values.push_back(word);
        continue;
      }
      words.push_back(word);
      continue;
    }
    std::string name(word);
    std::string value;
    // Kept apart from value so that "--file=", which gives an empty value, differs from "--file",
    // which takes the next argument.
    bool inlineValue = false;
    // Splits at the first '=' only, so the value may contain more of them: "--file=a=b" gives
    // "a=b".
    size_t equals = name.find('=');
    if (equals != std::string::npos) {
      value = name.substr(equals + 1);
      name = name.substr(0, equals);
      inlineValue = true;
    }
    // Whether an option takes a value must be known before the command is, or the value could not
    // be told from an operand. A name therefore means the same for all commands.
    bool takesValue = name == "--answer" || name == "--filter-dir" || name == "--volume" ||
                      name == "--file" || name == "--tape" || name == "--device" ||
                      name == "--selector" || name == "--media" || name == "--threads";
    bool isFlag = name == "--quiet" || name == "--help" || name == "--full" || name == "--verify" ||
                  name == "--no-compression" || name == "--replace" || name == "--null" ||
                  name == "--all-attributes" || name == "--no-wait" || name == "--yes" ||
                  name == "--json" || name == "--long" || name == "--dry-run" ||
                  name == "--read-data";
    if (!takesValue && !isFlag) return Fail(error, "unknown option " + name);
    if (isFlag && inlineValue) return Fail(error, "option " + name + " takes no value");
    if (takesValue && !inlineValue) {
      if (i + 1 >= argc) return Fail(error, "option " + name + " needs a value");
      // The next argument is taken whatever it looks like, so "--answer --quiet" sets the answer
      // to "--quiet". Advancing i keeps it from being read again as a word or option.
      value = argv[++i];
    }
    if (name == "--help") {
      // Only noted here. The loop goes on, so an unknown option later on the line is still an
      // error.
      help = true;
    } else if (name == "--quiet") {
      line->quiet = true;
    } else if (name == "--answer") {
      line->hasAnswer = true;
      line->answer = value;
    } else {
      // Kept in the order given, which lets the second pass give the last of several equal options
      // the final say.
      Option option{name, {}};
      if (takesValue) option.values.push_back(value);
      options.push_back(option);
    }
  }

  // Comes before the command is looked at, so --help works alone or beside an incomplete or
  // unknown command.
  if (help) {
    line->command = VeskctlCommand::kHelp;
    return B_OK;
  }
  if (words.empty()) return Fail(error, "no command given");

  size_t used = 0;
  const CommandForm* form = FindForm(words, &used);
  if (form == nullptr) {
    std::string command = words[0];
    // For the words that open a two-word command the message names the second word too: "tape
    // spin" is reported in full, since "tape" alone is not the mistake.
    if (words.size() > 1 &&
        (command == "selector" || command == "media" || command == "catalog" || command == "tape"))
      return Fail(error, "unknown command " + command + " " + words[1]);
    return Fail(error, "unknown command " + command);
  }
  line->command = form->command;
  // Skips the command's own words. For "tape load DEVICE IMAGE", used is 2 and the operands are
  // DEVICE and IMAGE.
  line->operands.assign(words.begin() + used, words.end());
  int count = (int)line->operands.size();
  // "catalog add" or just "backup"; it opens the messages below.
  std::string commandName =
      std::string(form->first) + (form->second ? " " : "") + (form->second ? form->second : "");
  if (count < form->minOperands) return Fail(error, commandName + ": missing operand");
  // A negative maximum means no upper limit, as for restore, which needs three operands and takes
  // any number of paths after them.
  if (form->maxOperands >= 0 && count > form->maxOperands)
    return Fail(error, commandName + ": too many operands");

  // Options with a single value or a flag simply overwrite their field, so the last one counts,
  // while --filter-dir and --volume collect. Reading values[0] relies on the first pass having
  // stored a value for each option that takes one.
  for (const Option& option : options) {
    if (!Accepts(*form, option.name))
      return Fail(error, commandName + ": option " + option.name + " does not apply");
    if (option.name == "--filter-dir") {
      line->filterDirectories.push_back(option.values[0]);
    } else if (option.name == "--volume") {
      // Each --volume brings its own list, and the lists are joined in the order given.
      line->volumes.insert(line->volumes.end(), option.values.begin(), option.values.end());
    } else if (option.name == "--file") {
      line->file = option.values[0];
    } else if (option.name == "--tape") {
      line->tape = option.values[0];
    } else if (option.name == "--yes") {
      line->yes = true;
    } else if (option.name == "--device") {
      line->device = option.values[0];
    } else if (option.name == "--selector") {
      line->selector = option.values[0];
    } else if (option.name == "--media") {
      line->media = option.values[0];
    } else if (option.name == "--no-compression") {
      line->noCompression = true;
    } else if (option.name == "--verify") {
      line->verify = true;
    } else if (option.name == "--all-attributes") {
      line->allAttributes = true;
    } else if (option.name == "--read-data") {
      line->readData = true;
    } else if (option.name == "--full") {
      line->full = true;
    } else if (option.name == "--threads") {
      char* end = nullptr;
      // strtol leaves end at the first character it could not use, so "8x" is refused by the *end
      // test. A number too large for long comes back as the largest or smallest long and fails the
      // range test.
      long threads = strtol(option.values[0].c_str(), &end, 10);
      if (option.values[0].empty() || *end != '\0' || threads < 1 || threads > 1024)
        return Fail(error, commandName + ": --threads takes a number from 1 to 1024");
      // The range of 1 to 1024 checked above fits int32, so the cast loses nothing.
      line->threads = static_cast<int32>(threads);
    } else if (option.name == "--dry-run") {
      line->dryRun = true;
    } else if (option.name == "--json") {
      line->json = true;
    } else if (option.name == "--long") {
      line->longListing = true;
    } else if (option.name == "--replace") {
      line->replace = true;
    } else if (option.name == "--null") {
      line->nullSeparated = true;
    } else if (option.name == "--no-wait") {
      line->noWait = true;
    }
  }

  // These rules wait until the loop is done because options may come in any order.
  if (line->command == VeskctlCommand::kMediaAdd) {
    // Each comparison adds 0 or 1, giving the number of media kinds named: --file with --tape
    // makes 2 and is refused. An empty value, as in "--file=", counts as not given.
    int kinds = !line->file.empty() + !line->tape.empty() + !line->device.empty();
    if (kinds == 0)
      return Fail(error, "media add: --file PATH, --tape DEVICE or --device DEVICE is required");
    if (kinds > 1) return Fail(error, "media add: --file, --tape and --device exclude each other");
  }
  // The form only says which options are allowed; that these three are required is settled here.
  // The first one missing is the one reported.
  if (line->command == VeskctlCommand::kCatalogAdd) {
    if (line->selector.empty()) return Fail(error, "catalog add: --selector SEL is required");
    if (line->media.empty()) return Fail(error, "catalog add: --media MEDIA is required");
    if (line->volumes.empty())
      return Fail(error, "catalog add: at least one --volume MOUNTPOINT is required");
  }
  return B_OK;
}
