// DiskDuplicateJob: the copy of a whole removable disk onto another in the
// same drive, the logic of the running-duplication window. Its worker
// thread "duplicate" asks for the source disk, reads the raw device into a
// private image file in the temporary folder, asks for the destination
// disk and writes the image back, sector for sector, showing its progress
// (0 to 50 reading, 50 to 100 writing); then it plays "duplicate complete".
//
// The image is made with mkstemp (mode 0600) and removed however the copy
// ends. The copy refuses, with an alert, a temporary folder without room
// for the whole disk and a destination that is mounted (or a disk one of
// whose partitions is); a read or write that fails or moves nothing stops
// it with an alert naming the device (or the image) and the error.
#pragma once

#include <string>

#include "jobs/Job.h"
#include "platform/SupportDefs.h"

class BFile;
class TemporaryFile;

class DiskDuplicateJob : public Job {
 public:
  DiskDuplicateJob(JobHost* host, const std::string& devicePath);
  ~DiskDuplicateJob() override;

  void Start() override;

  // Where the image is made ($TMPDIR, else /tmp, unless told).
  void SetTemporaryFolder(const std::string& folder) { temporaryFolder_ = folder; }

  static constexpr const char* kImagePrefix = "xoxo";
  static constexpr size_t kChunkSize = 65536;

 private:
  static int32 thread_func(void* data);
  status_t Duplicate();
  status_t ReadSource(TemporaryFile* image, int64* size);
  status_t WriteDestination(BFile* image, int64 size);
  // Moves size bytes from one to the other in chunks, the bar going from
  // `from` to from + 50. B_CANCELED when the cancel flag stops it.
  status_t CopyChunks(BFile* in, const std::string& inName, BFile* out, const std::string& outName,
                      int64 size, float from);
  void Fail(const std::string& text);
  void PlayCompletionSound();
  void End(Outcome outcome);

  std::string devicePath_;
  std::string temporaryFolder_;
};
