/*
 * Shows records as list items, each with the record's name as its text and the record itself as a
 * raw pointer under Qt::UserRole. That pointer is the view's sole hold on a record: AddRecord
 * stores it, and RecordAt reads it back for the methods that list, rename or delete records. An
 * item keeps a copy of the name, so a record changed in place shows its old name until Refresh
 * runs.
 */
#include "app/ui/RecordListView.h"

#include <algorithm>

#include "app/kit/InterfaceDefs.h"
#include "app/kit/ListItemDrawing.h"
#include "app/ui/RecordFamily.h"
#include "platform/Message.h"

namespace {

constexpr uint32 kDoubleClick = 'DblC';

QString NameText(const BArchivable* record) {
  const char* name = RecordFamily::NameOf(record);
  return QString::fromUtf8(name != nullptr ? name : "");
}

}  // namespace

RecordListView::RecordListView(QWidget* parent, BRect frame, WindowTarget window, bool multiple)
    : QListWidget(parent), window_(window) {
  setGeometry(ToQRect(frame));
  setItemDelegate(new RecordItemDelegate(this));
  setSelectionMode(multiple ? QAbstractItemView::ExtendedSelection
                            : QAbstractItemView::SingleSelection);
  setFont(PlainFont(12));
  connect(this, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
    BMessage message(kDoubleClick);
    message.AddInt32("index", row(item));
    window_.PostMessage(&message);
  });
}

// The base class frees the items but not the records they point to, so the records go here, while
// the items can still be read.
RecordListView::~RecordListView() {
  for (int i = 0; i < count(); i++) delete RecordAt(i);
}

void RecordListView::AddRecord(BArchivable* record) {
  QListWidgetItem* item = new QListWidgetItem(NameText(record), this);
  item->setData(Qt::UserRole, QVariant::fromValue(static_cast<void*>(record)));
}

BArchivable* RecordListView::RecordAt(int index) const {
  // item() gives null for an index outside the list, such as -1 or count(), and the caller then
  // gets null.
  QListWidgetItem* entry = item(index);
  if (entry == nullptr) return nullptr;
  return static_cast<BArchivable*>(entry->data(Qt::UserRole).value<void*>());
}

void RecordListView::DeleteRecord(int index) {
  // Read before the item goes, because the item holds the pointer.
  BArchivable* record = RecordAt(index);
  delete takeItem(index);
  delete record;
}

std::vector<BArchivable*> RecordListView::Records() const {
  std::vector<BArchivable*> records;
  for (int i = 0; i < count(); i++) records.push_back(RecordAt(i));
  return records;
}

std::vector<int> RecordListView::SelectedIndexes() const {
  std::vector<int> indexes;
  for (int i = 0; i < count(); i++) {
    if (item(i)->isSelected()) indexes.push_back(i);
  }
  return indexes;
}

void RecordListView::Refresh() {
  for (int i = 0; i < count(); i++) item(i)->setText(NameText(RecordAt(i)));
  viewport()->update();
}
