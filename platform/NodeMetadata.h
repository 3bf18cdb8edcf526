// Giving a restored node its owner, group, permissions and times in as few
// calls as possible (BStatable takes one or two calls for each).
#pragma once

#include <sys/types.h>
#include <ctime>

#include "platform/SupportDefs.h"

class BNode;

struct NodeMetadata {
  uid_t owner;
  gid_t group;
  mode_t permissions;  // 07777; set-id bits are dropped unless owner and group were set
  time_t accessTime;
  time_t modificationTime;
  long accessNanoseconds = 0;  // within the second of accessTime
  long modificationNanoseconds = 0;
  // The owner and group the node surely has now (a file this process just
  // made, see new_node_owner): when they are the ones to set, the system is
  // not asked to change them.
  bool ownerKnown = false;
  uid_t currentOwner = 0;
  gid_t currentGroup = 0;
};

// The owner and group that a node made now by this process in `directory`
// gets, where they can be told without looking at the node: *known is false
// for a directory of another owner, and where the group depends on how the
// volume is mounted (a directory of another group without the
// set-group-id bit). B_OK or why the directory's status cannot be had.
status_t new_node_owner(const BNode* directory, bool* known, uid_t* owner, gid_t* group);

// Sets owner and group first (a change of owner clears the set-id bits on
// Linux), then the permissions (not on a link, which has none), then both
// times. A change of owner or group that the system refuses for want of the
// right (EPERM: only a privileged process gives a node away) is no failure:
// *ownerAndGroupSet says whether both were set. Returns B_OK or the status
// of the first other step that failed (the later steps are still tried).
status_t restore_node_metadata(BNode* node, const NodeMetadata& metadata, bool* ownerAndGroupSet);

// Sets the permissions (07777, not on a link) and both times of the node,
// as restore_node_metadata does, leaving owner and group as they are.
// Returns B_OK or the status of the first step that failed.
status_t restore_node_permissions_and_times(BNode* node, mode_t permissions,
                                            const struct timespec& accessTime,
                                            const struct timespec& modificationTime);
