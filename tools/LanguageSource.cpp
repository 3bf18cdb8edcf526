/*
 * Reads a line-based string table source into a list of numbered entries and checks it before it
 * is turned into resources. ReadFile loads the bytes and hands them to Parse, which cuts them into
 * lines and gives them to ParseLine one by one. The first bad line stops the work; its number and
 * reason are kept in error_ and B_BAD_DATA goes back. CheckComplete, CheckFormats and AddTo work
 * on the entries left by the last parse, so they belong after a Parse that returned B_OK.
 */
#include "tools/LanguageSource.h"

#include <fstream>
#include <set>

#include "platform/Resources.h"
#include "platform/TextValidation.h"
#include "platform/TypeConstants.h"
#include "settings/StringTableFormat.h"

namespace {

constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";
// ParseLine tests this after each digit, so the running id never passes 9999999 and cannot
// overflow, however many digits a line has.
constexpr int32 kMaxId = 999999;

// Returns -1 for anything but a hexadecimal digit, which callers tell apart from the valid value
// 0.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Turns the escapes \\ \n \t and \xHH into the bytes they stand for.
bool Unescape(const std::string& escaped, std::string* text, std::string* error) {
  text->clear();
  for (size_t i = 0; i < escaped.size(); i++) {
    char c = escaped[i];
    if (c != '\\') {
      text->push_back(c);
      continue;
    }
    if (++i == escaped.size()) {
      *error = "a backslash ends the line (write \\\\ for a backslash)";
      return false;
    }
    switch (escaped[i]) {
      case '\\':
        text->push_back('\\');
        break;
      case 'n':
        text->push_back('\n');
        break;
      case 't':
        text->push_back('\t');
        break;
      case 'x': {
        // A digit beyond the end of the text counts as -1, so a line ending in \x4 is refused
        // without reading past the string.
        int high = i + 1 < escaped.size() ? HexValue(escaped[i + 1]) : -1;
        int low = i + 2 < escaped.size() ? HexValue(escaped[i + 2]) : -1;
        if (high < 0 || low < 0) {
          *error = "\\x needs two hexadecimal digits";
          return false;
        }
        // AddTo passes the text on as a C string, where a zero byte inside would look like its
        // end.
        if (high == 0 && low == 0) {
          *error = "\\x00: an entry cannot hold a zero byte";
          return false;
        }
        // \xC3 gives 12 * 16 + 3 = 195, one raw byte; a character outside ASCII needs one escape
        // for each of its UTF-8 bytes.
        text->push_back(static_cast<char>(high * 16 + low));
        // Leaves i on the second digit; the loop's own i++ then moves past it.
        i += 2;
        break;
      }
      default:
        *error = std::string("unknown escape \\") + escaped[i];
        return false;
    }
  }
  return true;
}

// The cast matters where char is signed: without it the UTF-8 bytes from 0x80 up would be negative
// and count as control characters.
bool HasControlCharacter(const std::string& text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return true;
  }
  return false;
}

}  // namespace

// A lineNumber of 0 marks a fault that belongs to no single line, and the message then has no
// "line N" prefix.
status_t LanguageSource::Fail(int32 lineNumber, const std::string& what) {
  error_ = lineNumber > 0 ? "line " + std::to_string(lineNumber) + ": " + what : what;
  return B_BAD_DATA;
}

// Faults of the file itself get their own codes, B_ENTRY_NOT_FOUND and B_IO_ERROR; faults of the
// content come back as B_BAD_DATA.
status_t LanguageSource::ReadFile(const char* path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    error_ = std::string("cannot open ") + path;
    return B_ENTRY_NOT_FOUND;
  }
  std::string source;
  char buffer[65536];
  // The last, shorter block makes read() fail although it delivered bytes, so gcount() decides
  // whether there is still a tail to append.
  while (file.read(buffer, sizeof(buffer)) || file.gcount() > 0) {
    source.append(buffer, static_cast<size_t>(file.gcount()));
    // Checked for each block, so a huge file is given up at most one buffer past the limit instead
    // of being loaded whole.
    if (source.size() > kMaxSourceSize) return Fail(0, "the source is too large");
  }
  if (file.bad()) {
    error_ = std::string("cannot read ") + path;
    return B_IO_ERROR;
  }
  return Parse(source);
}

status_t LanguageSource::Parse(const std::string& source) {
  entries_.clear();
  error_.clear();
  if (source.size() > kMaxSourceSize) return Fail(0, "the source is too large");
  // The mark is skipped only at the very start; left in place, it would stand before the first id
  // and spoil that line.
  size_t start = source.compare(0, 3, kByteOrderMark) == 0 ? 3 : 0;
  int32 lineNumber = 0;
  while (start < source.size()) {
    size_t end = source.find('\n', start);
    // A last line without a newline runs to the end of the source; start then lands past the size
    // and the loop ends.
    if (end == std::string::npos) end = source.size();
    status_t status = ParseLine(source.substr(start, end - start), ++lineNumber);
    if (status != B_OK) return status;
    start = end + 1;
  }
  return B_OK;
}

status_t LanguageSource::ParseLine(const std::string& line, int32 lineNumber) {
  // Such lines still count in lineNumber. A '#' opens a comment only in the first column; further
  // on it is ordinary text.
  if (line.empty() || line[0] == '#') return B_OK;
  if (line.find('\r') != std::string::npos)
    return Fail(lineNumber, "carriage return (save the file with Unix line ends)");
  if (!IsValidUtf8(line.data(), line.size())) return Fail(lineNumber, "not valid UTF-8");

  size_t digits = 0;
  int64 id = 0;
  while (digits < line.size() && line[digits] >= '0' && line[digits] <= '9') {
    id = id * 10 + (line[digits] - '0');
    if (id > kMaxId) return Fail(lineNumber, "the id is too large");
    digits++;
  }
  // Signs and leading blanks are refused here, since no digit was read. The size test comes before
  // line[digits] for a line that is only an id.
  if (digits == 0 || digits == line.size() || line[digits] != '\t')
    return Fail(lineNumber, "expected an id, a tab and the text");

  std::string rest = line.substr(digits + 1);
  std::string name;
  std::string escaped = rest;
  // One tab means id and text, two mean id, name and text. An unnamed text can't hold a raw tab,
  // as the part before it would be taken for the name.
  size_t tab = rest.find('\t');
  if (tab != std::string::npos) {
    name = rest.substr(0, tab);
    escaped = rest.substr(tab + 1);
    if (escaped.find('\t') != std::string::npos)
      return Fail(lineNumber, "a tab inside the text must be written \\t");
  }
  if (HasControlCharacter(name) || name.size() > BResources::kMaxNameLength)
    return Fail(lineNumber, "the name is too long or holds control characters");
  // Tested before unescaping, so a newline or tab written as an escape is accepted while the raw
  // byte is not.
  if (HasControlCharacter(escaped)) return Fail(lineNumber, "control character in the text");

  LanguageEntry entry;
  entry.id = static_cast<int32>(id);
  entry.name = name;
  entry.line = lineNumber;
  std::string error;
  if (!Unescape(escaped, &entry.text, &error)) return Fail(lineNumber, error);
  // The line was valid UTF-8, but escapes can build broken sequences: \xC3 alone fails here,
  // \xC3\xA4 passes.
  if (!IsValidUtf8(entry.text.data(), entry.text.size()))
    return Fail(lineNumber, "the escapes make invalid UTF-8");
  if (entry.text.size() + 1 > kMaxStringEntrySize) return Fail(lineNumber, "the text is too long");
  if (const LanguageEntry* earlier = Find(entry.id)) {
    return Fail(lineNumber, "id " + std::to_string(entry.id) + " already given on line " +
                                std::to_string(earlier->line));
  }
  // Reached only after all checks, so a refused line adds no entry and ids stay unique.
  entries_.push_back(std::move(entry));
  return B_OK;
}

// The pointer leads into entries_ and holds only until the next parse changes that vector.
const LanguageEntry* LanguageSource::Find(int32 id) const {
  for (const LanguageEntry& entry : entries_) {
    if (entry.id == id) return &entry;
  }
  return nullptr;
}

// Starts with all wanted ids and strikes out those found. An id beyond the range is reported
// first, with its line; gaps have no line to name.
status_t LanguageSource::CheckComplete(int32 count) {
  std::set<int32> missing;
  for (int32 id = 0; id < count; id++) missing.insert(id);
  for (const LanguageEntry& entry : entries_) {
    if (entry.id >= count) {
      return Fail(entry.line, "id " + std::to_string(entry.id) + " is outside 0 to " +
                                  std::to_string(count - 1));
    }
    missing.erase(entry.id);
  }
  if (missing.empty()) return B_OK;
  std::string list;
  for (int32 id : missing) {
    // The length is tested before an id is added, so the list can run slightly over 60 characters
    // before " ..." closes it.
    if (list.size() > 60) {
      list += " ...";
      break;
    }
    list += (list.empty() ? "" : " ") + std::to_string(id);
  }
  return Fail(0, "entries missing: " + list);
}

// Conversions are compared in order, because printf arguments are matched by position: "%d, %s"
// does not fit a reference of "%s, %d".
status_t LanguageSource::CheckFormats(const LanguageSource& reference) {
  for (const LanguageEntry& entry : entries_) {
    std::vector<std::string> ours;
    if (!GetFormatConversions(entry.text.c_str(), &ours))
      return Fail(entry.line, "a '%' that is not a conversion (write %% for a percent sign)");
    const LanguageEntry* original = reference.Find(entry.id);
    std::vector<std::string> theirs;
    // With no reference entry of this id, theirs stays empty, and a text is accepted only if it
    // has no conversions.
    if (original != nullptr) GetFormatConversions(original->text.c_str(), &theirs);
    if (ours != theirs) {
      std::string expected;
      for (const std::string& conversion : theirs) expected += " " + conversion;
      return Fail(entry.line, "the text must use the conversions of the original:" +
                                  (expected.empty() ? std::string(" none") : expected));
    }
  }
  return B_OK;
}

// Stops at the first entry that is refused; those added before it stay in resources.
status_t LanguageSource::AddTo(BResources* resources) {
  for (const LanguageEntry& entry : entries_) {
    status_t status = resources->AddResource(B_STRING_TYPE, entry.id, entry.text.c_str(),
                                             entry.text.size() + 1, entry.name.c_str());
    if (status != B_OK)
      return Fail(entry.line, std::string("cannot add the entry: ") + status_string(status));
  }
  return B_OK;
}
