// CheckJob: checks a catalog's medium without the source: every record of
// the chosen backup events is read back, its structure checked and, when
// asked, every payload byte read (inflated where compressed) and held to
// the record's checksums. Damaged entries are named by path; the counts
// are kept for the caller's summary.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "jobs/Job.h"
#include "platform/SupportDefs.h"
#include "store/FileListItem.h"
#include "store/GFileEntry.h"

class Backer;
class GCatalog;

class CheckJob : public Job {
 public:
  // One backup event: its name, the place of its header and its file list.
  struct Event {
    std::string name;
    GFileEntry position;
    std::vector<std::unique_ptr<FileListItem>> items;
    std::vector<std::string> damagedEntries;  // unreadable file-list entries
  };

  CheckJob(JobHost* host, const char* catalog, std::vector<Event> events, bool readData);
  ~CheckJob() override;

  void Start() override;

  int64 Records() const { return records_; }
  int64 Bytes() const { return bytes_; }
  // "path: reason" for every damaged entry, in the order found.
  const std::vector<std::string>& Damaged() const { return damaged_; }

 private:
  static int32 thread_func(void* data);
  int32 Check();
  // Takes the locks and makes the medium: why it cannot be checked at all,
  // or "" (*refused: another run holds a lock and the run was refused).
  std::string OpenMedium(bool* refused);
  // Positions the medium after the event's header; "" or the reason.
  std::string ReadEventHeader(const Event& event);
  // One record at its place; "" when sound, else the reason.
  std::string CheckItem(const FileListItem& item);
  void Report(const std::string& path, const std::string& reason);

  std::string catalogName_;
  std::vector<Event> events_;
  bool readData_;
  std::unique_ptr<Backer> medium_;
  int64 records_ = 0;
  int64 bytes_ = 0;
  std::vector<std::string> damaged_;
};
