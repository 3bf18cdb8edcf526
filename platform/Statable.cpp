/*
 * Reads and changes a node's properties through a descriptor that the derived class supplies with
 * AcquireNodeFd. WithFd runs one operation on it and then releases it as closeIt says. Most
 * getters take their value from the virtual GetStat, so an override of it reaches them too; the
 * creation time asks for a descriptor of its own. Changes to owner, group, permissions and times
 * also work on the descriptor, never on a path looked up again by name.
 */
#include "platform/Statable.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/LinuxNode.h"
#include "platform/Volume.h"

namespace {

// Runs an operation on a descriptor of the node, releasing it afterwards.
template <typename Operation>
status_t WithFd(int fd, bool closeIt, Operation operation) {
  // The operation turns errno into a status before Release runs, so closing the descriptor cannot
  // replace the error.
  status_t status = operation(fd);
  linux_node::Release(fd, closeIt);
  return status;
}

}  // namespace

status_t BStatable::GetStat(struct stat* st) const {
  if (st == nullptr) return B_BAD_VALUE;
  int fd = -1;
  bool closeIt = false;
  status_t status = AcquireNodeFd(&fd, &closeIt);
  if (status != B_OK) return status;
  // fstat also accepts an O_PATH descriptor, which is how a link can be described without reaching
  // its target.
  return WithFd(fd, closeIt,
                [st](int node) { return fstat(node, st) == 0 ? B_OK : status_from_last_errno(); });
}

bool BStatable::IsFile() const {
  struct stat st;
  // A status that cannot be read also gives false, so false does not prove that the node is of
  // another kind. The same holds for the two tests below.
  return GetStat(&st) == B_OK && S_ISREG(st.st_mode);
}

bool BStatable::IsDirectory() const {
  struct stat st;
  return GetStat(&st) == B_OK && S_ISDIR(st.st_mode);
}

bool BStatable::IsSymLink() const {
  struct stat st;
  return GetStat(&st) == B_OK && S_ISLNK(st.st_mode);
}

status_t BStatable::GetNodeRef(node_ref* ref) const {
  if (ref == nullptr) return B_BAD_VALUE;
  struct stat st;
  status_t status = GetStat(&st);
  // On failure the caller's ref keeps its old value.
  if (status != B_OK) return status;
  *ref = node_ref(st.st_dev, st.st_ino);
  return B_OK;
}

status_t BStatable::GetVolume(BVolume* volume) const {
  if (volume == nullptr) return B_BAD_VALUE;
  struct stat st;
  status_t status = GetStat(&st);
  if (status != B_OK) return status;
  // The volume is found by the device number of the node itself, so a link gives the volume that
  // holds the link, not its target's.
  return volume->SetTo(st.st_dev);
}

status_t BStatable::GetOwner(uid_t* owner) const {
  struct stat st;
  if (owner == nullptr) return B_BAD_VALUE;
  status_t status = GetStat(&st);
  if (status == B_OK) *owner = st.st_uid;
  return status;
}

status_t BStatable::GetGroup(gid_t* group) const {
  struct stat st;
  if (group == nullptr) return B_BAD_VALUE;
  status_t status = GetStat(&st);
  if (status == B_OK) *group = st.st_gid;
  return status;
}

status_t BStatable::GetPermissions(mode_t* permissions) const {
  struct stat st;
  if (permissions == nullptr) return B_BAD_VALUE;
  status_t status = GetStat(&st);
  // st_mode also carries the file type; the mask removes it, so 0100644 gives 0644.
  if (status == B_OK) *permissions = st.st_mode & 07777;
  return status;
}

status_t BStatable::GetSize(off_t* size) const {
  struct stat st;
  if (size == nullptr) return B_BAD_VALUE;
  status_t status = GetStat(&st);
  // For a symbolic link this is the length of its text in bytes.
  if (status == B_OK) *size = st.st_size;
  return status;
}

status_t BStatable::GetModificationTime(time_t* time) const {
  struct timespec precise;
  if (time == nullptr) return B_BAD_VALUE;
  // The timespec argument selects the overload that reads the status. Dropping tv_nsec then rounds
  // to the earlier second: 0.1 s before 1970 is held as -1 s plus 900000000 ns and gives -1.
  status_t status = GetModificationTime(&precise);
  if (status == B_OK) *time = precise.tv_sec;
  return status;
}

status_t BStatable::GetAccessTime(time_t* time) const {
  struct timespec precise;
  if (time == nullptr) return B_BAD_VALUE;
  status_t status = GetAccessTime(&precise);
  if (status == B_OK) *time = precise.tv_sec;
  return status;
}

status_t BStatable::GetCreationTime(time_t* time) const {
  struct timespec precise;
  if (time == nullptr) return B_BAD_VALUE;
  status_t status = GetCreationTime(&precise);
  if (status == B_OK) *time = precise.tv_sec;
  return status;
}

status_t BStatable::GetModificationTime(struct timespec* time) const {
  struct stat st;
  if (time == nullptr) return B_BAD_VALUE;
  status_t status = GetStat(&st);
  if (status == B_OK) *time = st.st_mtim;
  return status;
}

status_t BStatable::GetAccessTime(struct timespec* time) const {
  struct stat st;
  if (time == nullptr) return B_BAD_VALUE;
  status_t status = GetStat(&st);
  if (status == B_OK) *time = st.st_atim;
  return status;
}

status_t BStatable::GetCreationTime(struct timespec* time) const {
  if (time == nullptr) return B_BAD_VALUE;
  int fd = -1;
  bool closeIt = false;
  status_t status = AcquireNodeFd(&fd, &closeIt);
  if (status != B_OK) return status;
  // struct stat has no birth time, so this getter cannot go through GetStat like the others.
  return WithFd(fd, closeIt, [time](int node) { return linux_node::BirthTime(node, time); });
}

// An id of -1 tells fchownat to leave that half alone, so owner and group change independently.
status_t BStatable::SetOwner(uid_t owner) { return ChangeOwner(owner, static_cast<gid_t>(-1)); }

status_t BStatable::SetGroup(gid_t group) { return ChangeOwner(static_cast<uid_t>(-1), group); }

status_t BStatable::ChangeOwner(uid_t owner, gid_t group) {
  int fd = -1;
  bool closeIt = false;
  status_t status = AcquireNodeFd(&fd, &closeIt);
  if (status != B_OK) return status;
  return WithFd(fd, closeIt, [owner, group](int node) {
    // AT_EMPTY_PATH acts on the node itself, a link included.
    return fchownat(node, "", owner, group, AT_EMPTY_PATH) == 0 ? B_OK : status_from_last_errno();
  });
}

status_t BStatable::SetPermissions(mode_t permissions) {
  int fd = -1;
  bool closeIt = false;
  status_t status = AcquireNodeFd(&fd, &closeIt);
  if (status != B_OK) return status;
  return WithFd(fd, closeIt, [permissions](int node) {
    struct stat st;
    // The kind is read from the same descriptor that is changed below, so both steps concern the
    // same node.
    if (fstat(node, &st) != 0) return status_from_last_errno();
    if (S_ISLNK(st.st_mode)) return static_cast<status_t>(B_OK);
    // Type bits are dropped, so a whole st_mode may be passed in: 0100755 sets 0755.
    mode_t mode = permissions & 07777;
    if (fchmod(node, mode) == 0) return static_cast<status_t>(B_OK);
    // Only EBADF leads to the second attempt; a refusal such as EPERM is returned as it is.
    if (errno != EBADF) return status_from_last_errno();
    // An O_PATH descriptor: reach the very same inode through /proc.
    std::string path = linux_node::ProcPath(node);
    // The /proc path names the open descriptor, so it works only because WithFd releases the
    // descriptor after this returns.
    return chmod(path.c_str(), mode) == 0 ? B_OK : status_from_last_errno();
  });
}

status_t BStatable::SetModificationTime(time_t time) {
  return SetModificationTime(timespec{time, 0});
}

status_t BStatable::SetAccessTime(time_t time) { return SetAccessTime(timespec{time, 0}); }

status_t BStatable::SetModificationTime(const struct timespec& time) {
  // With UTIME_OMIT in tv_nsec the kernel ignores tv_sec and keeps the access time, so it need not
  // be read and written back.
  return ChangeTimes(timespec{0, UTIME_OMIT}, time);
}

status_t BStatable::SetAccessTime(const struct timespec& time) {
  return ChangeTimes(time, timespec{0, UTIME_OMIT});
}

status_t BStatable::SetCreationTime(time_t) {
  // Linux cannot set a birth time; succeeding keeps restores and copies going.
  return B_OK;
}

status_t BStatable::ChangeTimes(const struct timespec& access,
                                const struct timespec& modification) {
  int fd = -1;
  bool closeIt = false;
  status_t status = AcquireNodeFd(&fd, &closeIt);
  if (status != B_OK) return status;
  return WithFd(fd, closeIt, [&access, &modification](int node) {
    // utimensat expects the access time first and the modification time second.
    struct timespec times[2] = {access, modification};
    return utimensat(node, "", times, AT_EMPTY_PATH) == 0 ? B_OK : status_from_last_errno();
  });
}
