/*
 * Reads a file list database entry by entry into newly allocated items, and offers the sort and
 * the deletion that go with them. The caller owns the returned pointers. An empty result may mean
 * a failed open, a stop or an empty list, so callers check their stop flag themselves.
 */
#include "app/ui/FileListReader.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "store/FileListItem.h"
#include "store/GDatabase.h"
#include "store/GFileEntry.h"

std::vector<FileListItem*> ReadFileListItems(const char* fileListName,
                                             const std::atomic<bool>* stop) {
  std::vector<FileListItem*> items;
  if (fileListName == nullptr) return items;
  GDatabase list(fileListName);
  if (list.Open(GDatabase::kReadOnly) != B_OK) return items;
  if (list.Iter() != B_OK) return items;
  char* key = nullptr;
  void* data = nullptr;
  long size = 0;
  while (list.Next(&key, &data, &size) == B_OK) {
    GFileEntry entry;
    if (key != nullptr && GFileEntry::Unflatten(data, size_t(size), &entry) == B_OK) {
      items.push_back(new FileListItem(entry, key));
    } else {
      // The key is freed here only when no item was made from it; data is freed on either path.
      free(key);
    }
    free(data);
    key = nullptr;
    data = nullptr;
    if (stop != nullptr && stop->load()) {
      // Deleting also clears the vector, so a stopped read returns no partial list.
      DeleteFileListItems(items);
      break;
    }
  }
  // Read-only: closing it has nothing to write out.
  (void)list.Close();
  return items;
}

void SortFileListItemsByPath(std::vector<FileListItem*>& items) {
  std::sort(items.begin(), items.end(), [](const FileListItem* a, const FileListItem* b) {
    // Paths must not be null. Bytes are compared, so "Z.txt" comes before "a.txt".
    return strcmp(a->path, b->path) < 0;
  });
}

void DeleteFileListItems(std::vector<FileListItem*>& items) {
  for (FileListItem* item : items) delete item;
  items.clear();
}
