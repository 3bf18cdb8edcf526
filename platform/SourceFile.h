// SourceFile: a regular file opened for reading with a single open call, for
// walks that read every file of a tree (backup). It reads like a BFile
// opened B_READ_ONLY; the descriptor keeps O_NONBLOCK, which regular files
// ignore and which keeps a FIFO that took a file's place from blocking. The
// kind is not checked here: the caller checks it (get_node_status). A
// SourceFile is used by one thread at a time, but may be opened on one
// thread and read on another; the entry it opens may be a copy handed over.
#pragma once

#include "platform/File.h"

class BEntry;

class SourceFile : public BFile {
 public:
  // Opens the entry's leaf without following a link.
  status_t Open(const BEntry* entry);
};
