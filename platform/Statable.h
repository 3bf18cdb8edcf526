// BStatable: the stat-like properties every node has (kind, owner, group,
// permissions, size, times), read and changed without ever following a
// symbolic link. BEntry and BNode derive from it.
//
// Times are time_t seconds; the timespec overloads keep nanoseconds.
// Linux keeps no settable birth time: GetCreationTime gives the statx birth
// time (0 where the file system keeps none; the root of a mounted volume
// without one gets a stable stand-in from its file-system id), and
// SetCreationTime changes nothing and answers B_OK. A symbolic link has no
// permissions of its own: SetPermissions on one changes nothing and answers
// B_OK. Changing the owner clears set-user-id and set-group-id bits of a
// file on Linux, so a restore sets the owner before the permissions.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>
#include <ctime>

#include "platform/EntryRef.h"
#include "platform/SupportDefs.h"

class BVolume;

class BStatable {
 public:
  virtual ~BStatable() = default;

  // The node's own status (lstat: a link describes the link).
  virtual status_t GetStat(struct stat* st) const;

  bool IsFile() const;
  bool IsDirectory() const;
  bool IsSymLink() const;

  status_t GetNodeRef(node_ref* ref) const;
  status_t GetVolume(BVolume* volume) const;

  status_t GetOwner(uid_t* owner) const;
  status_t SetOwner(uid_t owner);
  status_t GetGroup(gid_t* group) const;
  status_t SetGroup(gid_t group);
  // Permission bits, set-id and sticky bits (mask 07777).
  status_t GetPermissions(mode_t* permissions) const;
  status_t SetPermissions(mode_t permissions);
  status_t GetSize(off_t* size) const;

  status_t GetModificationTime(time_t* time) const;
  status_t SetModificationTime(time_t time);
  status_t GetAccessTime(time_t* time) const;
  status_t SetAccessTime(time_t time);
  status_t GetCreationTime(time_t* time) const;
  status_t SetCreationTime(time_t time);

  status_t GetModificationTime(struct timespec* time) const;
  status_t SetModificationTime(const struct timespec& time);
  status_t GetAccessTime(struct timespec* time) const;
  status_t SetAccessTime(const struct timespec& time);
  status_t GetCreationTime(struct timespec* time) const;

 protected:
  // A descriptor naming the node itself (a link stays a link); closeIt says
  // whether the caller must close it.
  virtual status_t AcquireNodeFd(int* fd, bool* closeIt) const = 0;

 private:
  status_t ChangeOwner(uid_t owner, gid_t group);
  status_t ChangeTimes(const struct timespec& access, const struct timespec& modification);
};
