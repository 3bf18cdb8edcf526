// RecordListView: a list of records (catalogs, media items, selectors,
// volumes) drawn by their names the way records draw themselves. The view
// owns the records it holds. A double click posts 'DblC' with the item's
// "index" to the window.
#pragma once

#include <QListWidget>
#include <vector>

#include "app/kit/Window.h"
#include "platform/Archivable.h"
#include "platform/Rect.h"

class RecordListView : public QListWidget {
 public:
  RecordListView(QWidget* parent, BRect frame, WindowTarget window, bool multiple);
  ~RecordListView() override;

  // Takes the record over.
  void AddRecord(BArchivable* record);
  BArchivable* RecordAt(int index) const;
  int CountRecords() const { return count(); }
  // Deletes the record at index.
  void DeleteRecord(int index);
  // The records in list order (still owned by the view).
  std::vector<BArchivable*> Records() const;
  // Indexes of the selected records, in list order.
  std::vector<int> SelectedIndexes() const;
  // Redraws every item from its record (after a record changed in place).
  void Refresh();

 private:
  WindowTarget window_;
};
