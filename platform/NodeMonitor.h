// Node watching: watch_node and stop_watching over one inotify descriptor
// and one thread ("node monitor") per process, and mount notices from
// watching /proc/self/mountinfo (POLLPRI).
//
// Messages are B_NODE_MONITOR with int32 "opcode":
//  - B_ATTR_CHANGED (for B_WATCH_ATTR), int32 "device", int64 "node": an
//    inotify IN_ATTRIB on the node. Each attribute write, replacement or
//    removal, by any process, gives one; so do chmod, chown and utime,
//    which inotify cannot tell apart (receivers re-read what they care
//    about). inotify does not say which attribute changed: no "attr" field.
//    Like every inotify event, two identical changes that follow each other
//    before the first was read may arrive as one message.
//  - B_STAT_CHANGED (for B_WATCH_STAT), same fields: IN_ATTRIB or IN_MODIFY.
//  - B_DEVICE_MOUNTED (for B_WATCH_MOUNT), int32 "new device" and int32
//    "device" (the device holding the mount point), when a device appears
//    in the mount table; B_DEVICE_UNMOUNTED, int32 "device", when one goes.
//    A remount or another bind mount of a mounted device gives none.
// Device numbers in int32 fields hold the low 32 bits of dev_t.
//
// A node is found through an open descriptor of this process (a BNode,
// BFile or BDirectory kept open while watching), else through the path of
// a directory this process has named; otherwise B_ENTRY_NOT_FOUND.
// B_WATCH_NAME and B_WATCH_DIRECTORY are not offered (B_UNSUPPORTED).
// Threads: watch_node and stop_watching from any thread; the notices come from
// the "node monitor" thread.
#pragma once

#include "platform/EntryRef.h"
#include "platform/Messenger.h"
#include "platform/SupportDefs.h"

class BLooper;

enum : uint32 {
  B_STOP_WATCHING = 0x0000,
  B_WATCH_NAME = 0x0001,
  B_WATCH_STAT = 0x0002,
  B_WATCH_ATTR = 0x0004,
  B_WATCH_DIRECTORY = 0x0008,
  B_WATCH_ALL = 0x000f,
  B_WATCH_MOUNT = 0x0010,
};

enum : int32 {
  B_ENTRY_CREATED = 1,
  B_ENTRY_REMOVED = 2,
  B_ENTRY_MOVED = 3,
  B_STAT_CHANGED = 4,
  B_ATTR_CHANGED = 5,
  B_DEVICE_MOUNTED = 6,
  B_DEVICE_UNMOUNTED = 7,
};

// node null with B_WATCH_MOUNT: mount notices. B_STOP_WATCHING stops the
// watch of that node (or, with a null node, the mount notices) for target.
status_t watch_node(const node_ref* node, uint32 flags, BMessenger target);
status_t watch_node(const node_ref* node, uint32 flags, const BLooper* looper);

// Ends every watch of target, mount notices included.
status_t stop_watching(BMessenger target);
status_t stop_watching(const BLooper* looper);
