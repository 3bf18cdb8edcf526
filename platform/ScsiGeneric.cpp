/*
 * Lists, opens and drives SCSI devices through the Linux sg driver. Listing opens each device
 * briefly to ask for its address, while commands go over a descriptor that the caller opens and
 * closes. The outcome of a command keeps a failed system call apart from a status reported by the
 * device, host or driver.
 */
#include "platform/ScsiGeneric.h"

#include <dirent.h>
#include <fcntl.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

// Accepts "sg0" or "sg12", but neither "sg" alone nor "sg1a".
bool IsScsiGenericName(const char* name) {
  if (strncmp(name, "sg", 2) != 0 || name[2] == '\0') return false;
  for (const char* c = name + 2; *c != '\0'; c++) {
    if (*c < '0' || *c > '9') return false;
  }
  return true;
}

int NumberOf(const std::string& leaf) { return atoi(leaf.c_str() + 2); }

}  // namespace

status_t list_scsi_generic_devices(const std::string& folder,
                                   std::vector<scsi_generic_device>* devices) {
  devices->clear();
  DIR* listing = opendir(folder.c_str());
  if (listing == nullptr) return status_from_last_errno();
  std::vector<std::string> leaves;
  while (struct dirent* item = readdir(listing)) {
    if (IsScsiGenericName(item->d_name)) leaves.push_back(item->d_name);
  }
  closedir(listing);
  // Orders by number, so sg2 comes before sg10, which sorting as text would reverse.
  std::sort(leaves.begin(), leaves.end(),
            [](const std::string& a, const std::string& b) { return NumberOf(a) < NumberOf(b); });
  for (const std::string& leaf : leaves) {
    std::string path = folder + "/" + leaf;
    // With O_NONBLOCK the open fails instead of waiting while another program holds the device
    // exclusively.
    int fd = open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    // A device that cannot be opened, for example for lack of rights, is left out and the listing
    // still succeeds.
    if (fd < 0) continue;
    struct sg_scsi_id id = {};
    if (ioctl(fd, SG_GET_SCSI_ID, &id) == 0) {
      scsi_generic_device device;
      device.path = path;
      device.hostNumber = id.host_no;
      device.channel = id.channel;
      device.targetId = id.scsi_id;
      device.lun = id.lun;
      device.peripheralType = id.scsi_type;
      devices->push_back(device);
    }
    close(fd);
  }
  return B_OK;
}

status_t open_scsi_generic(const std::string& path, int* fd) {
  int opened = open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (opened < 0) return status_from_last_errno();
  *fd = opened;
  return B_OK;
}

void close_scsi_generic(int fd) {
  // A negative descriptor, as for a device never opened, is ignored.
  if (fd >= 0) close(fd);
}

void scsi_generic_io(int fd, const uint8* commandBlock, size_t commandBlockLength,
                     scsi_generic_direction direction, uint8* data, size_t dataLength,
                     uint32 timeoutMilliseconds, uint8* sense, size_t senseSize,
                     scsi_generic_outcome* outcome) {
  *outcome = scsi_generic_outcome();
  // Zeroing leaves the flags and the scatter list count at 0, so dxferp is taken as one plain
  // buffer.
  sg_io_hdr_t header = {};
  header.interface_id = 'S';
  header.dxfer_direction = direction == kSgFromDevice ? SG_DXFER_FROM_DEV
                           : direction == kSgToDevice ? SG_DXFER_TO_DEV
                                                      : SG_DXFER_NONE;
  // The field is one byte wide, so the command block may have at most 255 bytes.
  header.cmd_len = (unsigned char)commandBlockLength;
  header.cmdp = const_cast<uint8*>(commandBlock);
  // Capped before the cast: a buffer of 300 bytes is announced as 255, where the bare cast would
  // give 44.
  header.mx_sb_len = (unsigned char)std::min<size_t>(senseSize, 255);
  header.sbp = sense;
  header.dxfer_len = direction == kSgNoData ? 0 : (unsigned int)dataLength;
  header.dxferp = direction == kSgNoData ? nullptr : data;
  header.timeout = timeoutMilliseconds;
  // An interrupted call is repeated with the same header. On other errors only errno is stored and
  // the rest of the outcome keeps its defaults.
  while (ioctl(fd, SG_IO, &header) != 0) {
    if (errno == EINTR) continue;
    outcome->error = errno;
    return;
  }
  // A successful ioctl does not mean that the command succeeded, so callers must look at these
  // three statuses too.
  outcome->scsiStatus = header.status;
  outcome->hostStatus = header.host_status;
  outcome->driverStatus = header.driver_status;
  // Counts the bytes that were not transferred: 4096 requested with a residual of 1024 means 3072
  // moved.
  outcome->residual = header.resid;
  outcome->senseLength = header.sb_len_wr;
}
