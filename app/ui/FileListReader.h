// Reading a run's file list into FileListItems (path = key, media number and
// position = value), in the store's walk order. The restore dialog and the
// file chooser call it on a helper thread; stop lets their window end a long
// read early when it closes.
#pragma once

#include <atomic>
#include <vector>

class FileListItem;

// The items of the file list database named fileListName (opened read-only);
// an entry whose value is not a 12-byte position is left out. Empty when the
// database cannot be opened or stop was set.
std::vector<FileListItem*> ReadFileListItems(const char* fileListName,
                                             const std::atomic<bool>* stop = nullptr);
// Sorts items by path in byte order.
void SortFileListItemsByPath(std::vector<FileListItem*>& items);
void DeleteFileListItems(std::vector<FileListItem*>& items);
