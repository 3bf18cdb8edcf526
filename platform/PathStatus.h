// What a path names, asked by path for the few places that hold no entry:
// the node's status (through a link, or of the link itself) and whether the
// mount that holds it is read-only.
#pragma once

#include <sys/stat.h>

#include "platform/SupportDefs.h"

// The status of the node path names, following a link at its end (stat).
status_t get_path_status(const char* path, struct stat* st);

// The status of path's own node: a link describes the link (lstat).
status_t get_link_status(const char* path, struct stat* st);

// Whether the mount that holds path is mounted read-only. Asked of the mount
// itself: a read-only bind mount shares its device number with a writable
// one, so the device's volume would not tell.
status_t get_mount_read_only(const char* path, bool* readOnly);
