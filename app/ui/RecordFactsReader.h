// RecordFactsReader: fills a FileTree's sizes and times from the records of
// the catalog's backup file, on the helper thread that builds the tree. Only
// the entries on the piece opened first are read: a file list is never held
// up asking for another disk or tape, and an entry whose record cannot be
// read simply shows no size or time.
#pragma once

#include <atomic>
#include <vector>

class FileBacker;
class FileListItem;
class FileTree;

// Opens the medium of the catalog read-only and reads what it can; returns
// the number of entries given their facts (0 for media other than a file).
int ReadTreeFacts(const char* catalogName, const std::vector<FileListItem*>& items, FileTree* tree,
                  const std::atomic<bool>* stop = nullptr);
// The same over a backer open for restoring: the items on its mediaNumber,
// read in the order they lie on the medium.
int ReadTreeFacts(FileBacker* backer, const std::vector<FileListItem*>& items, FileTree* tree,
                  const std::atomic<bool>* stop = nullptr);
