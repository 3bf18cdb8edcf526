// The transport to real drives: Linux SCSI generic devices (/dev/sg*). A
// drive's path id is its host number; target and lun are those the kernel
// reports (SG_GET_SCSI_ID). Commands go out with SG_IO; what the kernel
// reports is mapped onto the CAM statuses the command layer decodes.
// Threads: Execute from any drive's thread; the endpoint table is locked,
// commands to different drives run at once.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <tuple>

#include "driver/ScsiTransport.h"
#include "platform/ScsiGeneric.h"

// The CAM status for what SG_IO reported (pure; tested on its own).
uint8 cam_status_from_scsi_generic(const scsi_generic_outcome& outcome);

class SgTransport : public ScsiTransport {
 public:
  // folder: where the sg devices are ("/dev").
  explicit SgTransport(const std::string& folder = "/dev");
  ~SgTransport() override;

  int32 HighestPathId() override;
  status_t Execute(const scsi_command& command, scsi_completion* completion) override;

 private:
  typedef std::tuple<uint8, uint8, uint8> address;
  struct endpoint {
    std::string path;
    int fd = -1;
  };

  std::mutex lock_;
  int32 highestPathId_ = -1;
  std::map<address, endpoint> endpoints_;
};
