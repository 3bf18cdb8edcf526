// A node's status and creation time in one statx call (BStatable's GetStat
// and GetCreationTime take one each). Used where every node of a tree is
// looked at (backup).
#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>

#include "platform/SupportDefs.h"

class BNode;

// The node's own status (a link describes the link) and its creation time
// as BStatable::GetCreationTime gives it.
status_t get_node_status(const BNode* node, struct stat* st, time_t* creationTime);

// The fields of a statx result that a struct stat holds.
void stat_from_statx(const struct statx& info, struct stat* st);
