// The cut-off of an incremental backup, shared by the platform query and the
// selector's own walk: whether a node changed at or after a moment.
#pragma once

#include <sys/stat.h>

#include <ctime>

// True when since is 0 (no cut-off), or when the node's modification time or
// its status-change time (ctime), in whole seconds, is at or after since. The
// status-change time catches what keeps the modification time: a node moved
// or extracted into place (mv, tar -x, cp -a, rsync -a), a change of mode,
// owner or attributes. st is the node's own status: a link is judged by
// itself, never by its target.
bool changed_at_or_after(const struct stat& st, time_t since);
