/*
 * Looks up the size and time of backed-up files in the backup itself and enters them in a
 * FileTree. The overload taking a catalog name finds the medium, opens the piece with the lowest
 * number and passes it to the overload that reads the records. Problems are not reported as
 * errors: they only lower the returned count, down to 0.
 */
#include "app/ui/RecordFactsReader.h"

#include <algorithm>
#include <memory>

#include "app/ui/FileTree.h"
#include "media/Backer.h"
#include "media/FileBacker.h"
#include "media/MediaFactory.h"
#include "media/RecordFacts.h"
#include "store/FileListItem.h"
#include "store/GCatalog.h"
#include "store/GMedia.h"
#include "store/RecordStore.h"

namespace {

// A null flag means that the reading cannot be stopped early.
bool Stopped(const std::atomic<bool>* stop) { return stop != nullptr && stop->load(); }

// The first piece the list reaches: its lowest media number.
uint32 FirstMediaNumber(const std::vector<FileListItem*>& items) {
  uint32 lowest = 0;
  // Tells "nothing seen yet" from a real number 0. Numbers 3, 1, 2 give 1; a list of null entries
  // gives 0.
  bool any = false;
  for (const FileListItem* item : items) {
    if (item == nullptr) continue;
    if (!any || item->mediaNumber < lowest) lowest = item->mediaNumber;
    any = true;
  }
  return lowest;
}

}  // namespace

int ReadTreeFacts(FileBacker* backer, const std::vector<FileListItem*>& items, FileTree* tree,
                  const std::atomic<bool>* stop) {
  // Keeps indexes instead of pointers, because the tree is addressed by an item's position in
  // items, which sorting must not lose.
  std::vector<int> onMedium;
  for (size_t i = 0; i < items.size(); i++) {
    if (items[i] != nullptr && items[i]->mediaNumber == backer->mediaNumber)
      onMedium.push_back((int)i);
  }
  // In stream order the reads go forward through the file.
  std::sort(onMedium.begin(), onMedium.end(),
            [&items](int a, int b) { return items[(size_t)a]->offset < items[(size_t)b]->offset; });
  int read = 0;
  for (int index : onMedium) {
    // Checked before each record; facts already entered stay and are counted.
    if (Stopped(stop)) break;
    RecordFacts facts;
    // One unreadable record costs only its own entry.
    if (ReadRecordFacts(backer, items[(size_t)index]->offset, &facts) != B_OK) continue;
    if (tree->SetFacts(index, facts.size, facts.mtime)) read++;
  }
  return read;
}

int ReadTreeFacts(const char* catalogName, const std::vector<FileListItem*>& items, FileTree* tree,
                  const std::atomic<bool>* stop) {
  if (catalogName == nullptr || items.empty() || Stopped(stop)) return 0;
  std::unique_ptr<GCatalog> catalog(LoadRecord<GCatalog>(kCatalogsDatabase, catalogName));
  if (!catalog) return 0;
  std::unique_ptr<GMedia> media(catalog->GetMedia());
  if (!media || media->type != GMedia::kFileMedia) return 0;
  std::unique_ptr<Backer> medium(MakeBacker(media.get()));
  // medium keeps the ownership; backer is just a typed view of it, null for another kind of
  // backer.
  auto* backer = dynamic_cast<FileBacker*>(medium.get());
  if (backer == nullptr) return 0;
  // Set before opening, and also the number by which the other overload picks its items.
  backer->mediaNumber = FirstMediaNumber(items);
  if (backer->OpenForRestore() != B_OK) return 0;
  int read = ReadTreeFacts(backer, items, tree, stop);
  // Nothing was written: a failing close loses nothing the list shows.
  if (backer->Close() != B_OK) return read;
  return read;
}
