// GQuery: a selector predicate compiled into a postfix instruction list, its
// evaluation against a node's name, size and modification time, and the walk
// of a volume that returns the entries the predicate selects. Used on volumes
// whose file system cannot run the platform query. Every entry is judged by
// its own status: a symbolic link by the link itself, so a link whose target
// is missing is an entry like any other.
#pragma once

#include <ctime>
#include <string>
#include <vector>

#include "platform/Statable.h"
#include "platform/SupportDefs.h"
#include "platform/VolumeWalk.h"

class BEntry;
class BPath;
class BVolume;

// Instruction opcodes.
enum : int32 {
  QUERY_INST_NAME_STRING = 1,   // leaf name vs plain string
  QUERY_INST_NAME_PATTERN = 2,  // leaf name vs wildcard pattern
  QUERY_INST_SIZE = 3,          // size vs number
  QUERY_INST_MODIFIED = 4,      // modification time vs number
  QUERY_INST_BOOLEAN = 5,       // && or || of the two values below it
};

struct QueryInst {
  int32 opcode = 0;
  int32 op = 0;  // the operator's token code (platform/QueryScanner.h)
  union {
    char* string;  // opcodes 1 and 2: owned by the query
    int64 number;  // opcodes 3 and 4
  } operand = {nullptr};
};

// What the evaluator needs to know about a node.
struct NodeFacts {
  const char* name = "";  // the leaf name
  int64 size = 0;
  int64 modified = 0;  // seconds since 1970
};

class GQuery {
 public:
  GQuery() = default;
  ~GQuery();
  GQuery(const GQuery&) = delete;
  GQuery& operator=(const GQuery&) = delete;

  // Compiles the predicate into the program. Returns 0 when it compiled,
  // 1 on a syntax error, 2 when the parser's stack overflowed (messages on
  // the standard error stream), -1 when there is no memory for the copy of
  // the text (Status() is then unchanged). Compiles are serialised process
  // wide. A query is meant to be compiled once.
  int Compile(const char* predicate);

  // The parser's actions; each appends one instruction. The strings are
  // copied. B_NO_MEMORY when the copy cannot be had (nothing is appended).
  status_t AddCmpNameAndString(const char* string, int op);
  status_t AddCmpNameAndRegex(const char* pattern, int op);
  status_t AddCmpSizeAndNumber(int64 number, int op);
  status_t AddCmpLastModifiedAndNumber(int64 number, int op);
  status_t AddBoolOp(int op);

  // Appends a copy of the path to the directories the walk starts from.
  // Returns 0.
  status_t AddFilterDirectory(const char* path);

  // Returns only entries whose modification time or status-change time is
  // at or after since (whole seconds; see platform/ChangeCutoff.h), the cut-off
  // of an incremental run; 0, the default, takes every entry the program
  // selects. Applies to the walk and to Compare.
  void SetChangedSince(time_t since) { changedSince_ = since; }
  time_t ChangedSince() const { return changedSince_; }

  // Binds the walk to a volume (not owned); the next GetNextEntry starts a
  // fresh walk of it. A query is bound this way to each volume in turn.
  void SetVolume(BVolume* volume);

  // The next entry of the walk that satisfies the program: B_OK with *entry
  // set; B_ENTRY_NOT_FOUND when the walk is over; B_NO_INIT without a
  // volume or a compiled program; any other error of the platform as it
  // comes. Without filter directories the walk covers the whole volume from
  // its root; with them, everything below each filter directory that lies
  // on the volume (the directories themselves are not returned), those
  // added last first. Directories are candidates like files; their
  // contents are walked whether or not they are returned. The walk never
  // leaves the volume and never follows a link.
  status_t GetNextEntry(BEntry* entry);
  // A directory the walk found but could not read (removed, renamed or
  // replaced before its turn, unreadable): its path and the reason, oldest
  // first; false when none is left. Its entries were not returned.
  bool TakeLostDirectory(std::string* path, status_t* reason) {
    return walk_.TakeLostDirectory(path, reason);
  }

  // Whether the node at path (a link itself, not its target) satisfies the
  // program and the cut-off; a node whose status cannot be read is not
  // selected.
  bool Compare(BPath* path);

  // Whether a node with these facts satisfies the program. False for a query
  // that has no program or whose compile failed.
  bool Evaluate(const NodeFacts& facts);

  const char* Source() const { return source_; }
  int32 Status() const { return status_; }
  const std::vector<QueryInst>& Program() const { return program_; }
  const std::vector<std::string>& FilterDirectories() const { return filterDirectories_; }

 private:
  status_t AddInstruction(int32 opcode, int op, const char* string, int64 number);
  void ClearProgram();
  // The program's value: 0 false, 1 true, 2 unknown (only when statKnown is
  // false and the answer depends on the size or the modification time).
  int32 EvaluateProgram(const NodeFacts& facts, bool statKnown);
  bool SelectsCurrentEntry();
  // The program's value on a node's name and own status, then the cut-off.
  bool Selects(const char* name, const struct stat& st);

  char* source_ = nullptr;
  std::vector<QueryInst> program_;
  int32 status_ = 0;
  std::vector<int32> evalStack_;
  std::vector<std::string> filterDirectories_;
  BVolume* volume_ = nullptr;
  VolumeWalk walk_;
  bool started_ = false;
  time_t changedSince_ = 0;
};
