// LanguageSource: the plain-text source of a string table, one entry per
// line ("id<TAB>text" or "id<TAB>name<TAB>text", with backslash escapes), as
// read by makelanguage to build a "language" file or the application's
// built-in table. The format is described in docs/language-files.md.
#pragma once

#include <string>
#include <vector>

#include "platform/SupportDefs.h"

class BResources;

struct LanguageEntry {
  int32 id;
  std::string name;  // the resource's tag; may be empty
  std::string text;  // unescaped, without the terminating zero
  int32 line;        // where the entry stands in the source
};

class LanguageSource {
 public:
  // A source larger than this is refused.
  static constexpr size_t kMaxSourceSize = 4 * 1024 * 1024;

  // Parse a whole source; B_BAD_DATA with Error() set on the first fault.
  status_t Parse(const std::string& source);
  status_t ReadFile(const char* path);

  // Every id from 0 to count - 1 present and no other.
  status_t CheckComplete(int32 count);
  // Each entry asks for the same printf conversions as the reference entry
  // of the same id (a translation must take the same arguments).
  status_t CheckFormats(const LanguageSource& reference);
  // Adds every entry as a 'CSTR' resource: the text and one zero byte.
  status_t AddTo(BResources* resources);

  const std::vector<LanguageEntry>& Entries() const { return entries_; }
  const LanguageEntry* Find(int32 id) const;
  // What went wrong, "line 12: unknown escape \q" and the like.
  const std::string& Error() const { return error_; }

 private:
  status_t ParseLine(const std::string& line, int32 lineNumber);
  status_t Fail(int32 lineNumber, const std::string& what);

  std::vector<LanguageEntry> entries_;
  std::string error_;
};
