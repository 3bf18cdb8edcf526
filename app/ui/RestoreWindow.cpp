/*
 * Runs the restore dialog as a chain of messages. Picking a catalog lists its events, OK or
 * Everything looks up the selected event, and a list of files arriving as kFilesReady opens the
 * folder panel. The chosen folder ends the chain: the list, the catalog's name and the event's
 * position go to the restore starter, and the window closes. Everything reads its list on a helper
 * thread that shares only a stop flag with the window and hands over its result by message.
 * ReleaseState frees what the window still owns.
 */
#include "app/ui/RestoreWindow.h"

#include <QColor>
#include <QListWidgetItem>

#include <QCheckBox>
#include <QListWidget>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/kit/Alert.h"
#include "app/kit/FilePanel.h"
#include "app/ui/DamagedDatabaseAlerts.h"
#include "app/ui/FileChooser.h"
#include "app/ui/FileListReader.h"
#include "app/ui/GListView.h"
#include "app/ui/JobMakers.h"
#include "app/ui/RestoreView.h"
#include "app/ui/SortingWindow.h"
#include "jobs/EventRepair.h"
#include "platform/AppDefs.h"
#include "settings/StringTable.h"
#include "store/DatabaseNames.h"
#include "store/FileListItem.h"
#include "store/GBackupEvent.h"
#include "store/GDatabase.h"
#include "store/RecordStore.h"
#include "store/RunFacts.h"

namespace {

typedef std::vector<FileListItem*> ItemList;

// One starter shared by all restore windows, constructed on first use.
RestoreWindow::restore_starter& Starter() {
  static RestoreWindow::restore_starter starter;
  return starter;
}

void StartRestore(ItemList items, const entry_ref* folder, char* catalog, const GFileEntry& event,
                  bool verify, bool allAttributes) {
  // An empty function means the default, so SetRestoreStarter(nullptr) brings RunRestore back.
  if (Starter()) {
    Starter()(std::move(items), folder, catalog, event, verify, allAttributes);
  } else {
    RunRestore(std::move(items), folder, catalog, event, verify, allAttributes);
  }
}

void ShowError(TextId text) {
  (new BAlert("Error", LoadString(text), LoadString(kTextOk), nullptr, nullptr, B_WIDTH_AS_USUAL,
              B_INFO_ALERT))
      ->Go();
}

}  // namespace

void RestoreWindow::SetRestoreStarter(restore_starter starter) { Starter() = std::move(starter); }

RestoreWindow::RestoreWindow(BRect frame)
    : DialogWindow(frame, LoadString(kTextRestore), B_TITLED_WINDOW, B_NOT_ZOOMABLE),
      stop_(std::make_shared<std::atomic<bool>>(false)) {
  view_ = new RestoreView(Widget(), Target());
  view_->setGeometry(0, 0, Widget()->width(), Widget()->height());
  panel_ = std::make_unique<BFilePanel>(B_OPEN_PANEL, BFilePanel::ToWindow(Target()), nullptr,
                                        B_DIRECTORY_NODE, false, nullptr, false, true);
  panel_->SetButtonLabel(B_DEFAULT_BUTTON, LoadString(kTextSelect));
  panel_->SetTitle(LoadString(kTextChooseRestoreLocation));
  RestoreFrame("RestoreWindow");
  LoadCatalogs();
  // The first catalog is selected and its events are listed at once.
  QListWidget* catalogs = view_->Catalogs();
  if (catalogs->count() > 0) {
    // With signals blocked, selecting the row announces nothing; the direct call to
    // SelectionChanged below does the one load.
    catalogs->blockSignals(true);
    catalogs->setCurrentRow(0);
    catalogs->blockSignals(false);
  }
  SelectionChanged();
}

// While this body runs, virtual calls such as ReleaseState still reach this class; from a base
// destructor they no longer would.
RestoreWindow::~RestoreWindow() { ReleaseOnce(); }

void RestoreWindow::LoadCatalogs() {
  GDatabase catalogs(kCatalogsDatabase);
  // A catalogs database that cannot be read leaves the list empty, and the dialog opens all the
  // same.
  if (catalogs.Open(GDatabase::kReadOnly) != B_OK || catalogs.Iter() != B_OK) return;
  char* key = nullptr;
  void* data = nullptr;
  long size = 0;
  while (catalogs.Next(&key, &data, &size) == B_OK) {
    if (key != nullptr) view_->Catalogs()->addItem(QString::fromUtf8(key));
    free(key);
    free(data);
    // Cleared after freeing, so no freed pointer is carried into the next turn.
    key = nullptr;
    data = nullptr;
  }
  // Read-only: closing it has nothing to write out.
  (void)catalogs.Close();
}

void RestoreWindow::MessageReceived(BMessage* message) {
  switch (message->what) {
    case GListView::kSelectionChanged:
      SelectionChanged();
      break;
    case '  OK':
      PickFiles(false);
      break;
    case 'Evtg':
      PickFiles(true);
      break;
    case kFilesReady:
      FilesReady(message);
      break;
    case B_REFS_RECEIVED:
      FolderChosen(message);
      break;
    case B_CANCEL:
      break;  // the folder panel was closed: the dialog stays
    case 'Cncl':
      Close();
      break;
    default:
      BWindow::MessageReceived(message);
      break;
  }
}

void RestoreWindow::SelectionChanged() {
  QListWidgetItem* selected = nullptr;
  QList<QListWidgetItem*> items = view_->Catalogs()->selectedItems();
  if (!items.isEmpty()) selected = items.first();
  if (selected == nullptr) {
    view_->Events()->clear();
    return;
  }
  std::string name = selected->text().toStdString();
  // A repeated announcement of the loaded catalog stops here, which spares a second repair and
  // reading and keeps the selected event.
  if (catalogName_ != nullptr && name == catalogName_) return;
  free(catalogName_);
  // Copied with strdup because FolderChosen passes this pointer on to a restore that releases it
  // with free.
  catalogName_ = strdup(name.c_str());
  LoadEvents(catalogName_);
}

// Before its events are listed: a run of the catalog that was killed left its
// event marked and its list short; the list is rebuilt from the medium. A
// run that is going keeps its own event as it is.
void RestoreWindow::RepairUnfinishedEvents(const char* catalog) {
  std::vector<std::string> reports;
  status_t status = EventRepair::RepairCatalog(catalog, nullptr, &reports);
  // One alert for each report; the icon follows the status of the whole repair, not that of the
  // single report.
  for (const std::string& report : reports) {
    (new BAlert("Repair", report.c_str(), LoadString(kTextOk), nullptr, nullptr, B_WIDTH_AS_USUAL,
                status == B_OK ? B_INFO_ALERT : B_WARNING_ALERT))
        ->Go();
  }
}

void RestoreWindow::LoadEvents(const char* catalog) {
  eventLoads_++;
  // Repair comes before the events are read, so the list is filled from the state the repair
  // leaves behind.
  RepairUnfinishedEvents(catalog);
  QListWidget* events = view_->Events();
  events->clear();
  char eventsName[256];
  if (MakeEventsName(eventsName, catalog) != B_OK) return;
  GDatabase database(eventsName);
  if (database.Open(GDatabase::kReadOnly) == B_OK && database.Iter() == B_OK) {
    void* data = nullptr;
    long size = 0;
    while (database.Next(nullptr, &data, &size) == B_OK) {
      GBackupEvent event;
      // A record that does not unflatten gets no row, but its data is freed like the others.
      if (GBackupEvent::Unflatten(data, size_t(size), &event) == B_OK)
        events->addItem(EventItem(catalog, event.fileListName));
      free(data);
      data = nullptr;
    }
    // Read-only: closing it has nothing to write out.
    (void)database.Close();
  }
  AlertDamagedDatabases();
  if (events->count() > 0) {
    // The last row is preselected. With no events nothing is selected, and ReadSelectedEvent then
    // asks for a selection.
    events->setCurrentRow(events->count() - 1);
    events->scrollToItem(events->item(events->count() - 1));
  }
}

// The event's name; a run that did not finish (cancelled, failed, killed)
// is marked so beside it, the name itself kept for reading the event.
QListWidgetItem* RestoreWindow::EventItem(const char* catalog, const char* event) {
  QString name = QString::fromUtf8(event);
  auto* item = new QListWidgetItem(name);
  item->setData(Qt::UserRole, name);
  RunFacts facts;
  // Only facts that load and name another ending mark the row. An event without readable facts is
  // shown under its plain name.
  if (RunFacts::Load(catalog, event, &facts) == B_OK && facts.ending != RunFacts::kFinished) {
    QString ending = QString::fromUtf8(facts.EndingText());
    item->setText(name + "  (" + ending + ")");
    item->setToolTip("This run did not finish (" + ending +
                     "): the event holds only the files it wrote before it ended.");
    item->setForeground(QColor(150, 60, 0));
  }
  return item;
}

// On true, eventName and eventPosition_ both belong to the selected event. On false eventPosition_
// is unchanged, though eventName may already be set.
bool RestoreWindow::ReadSelectedEvent(std::string* eventName) {
  QList<QListWidgetItem*> selected = view_->Events()->selectedItems();
  if (selected.isEmpty() || catalogName_ == nullptr) {
    ShowError(kTextSelectEventOrCancel);
    return false;
  }
  // The plain name is taken from the item's data, as the text may read "name  (cancelled)", which
  // is not a key in the database.
  QVariant name = selected.first()->data(Qt::UserRole);
  *eventName = (name.isValid() ? name.toString() : selected.first()->text()).toStdString();
  char eventsName[256];
  if (MakeEventsName(eventsName, catalogName_) != B_OK) return false;
  GDatabase database(eventsName);
  if (database.Open(GDatabase::kReadOnly) != B_OK) return false;
  void* data = nullptr;
  long size = 0;
  status_t status = database.ReadItem(eventName->c_str(), &data, &size);
  // Read-only: closing it has nothing to write out.
  (void)database.Close();
  if (status != B_OK) return false;
  GBackupEvent event;
  status = GBackupEvent::Unflatten(data, size_t(size), &event);
  free(data);
  if (status != B_OK) return false;
  eventPosition_ = event.position;
  return true;
}

void RestoreWindow::PickFiles(bool everything) {
  std::string eventName;
  if (!ReadSelectedEvent(&eventName)) return;
  // A list that could not be rebuilt would restore too little without a word.
  std::string unfinished;
  if (EventRepair::StillUnfinished(catalogName_, eventName, &unfinished)) {
    (new BAlert("Error", unfinished.c_str(), LoadString(kTextOk), nullptr, nullptr,
                B_WIDTH_AS_USUAL, B_STOP_ALERT))
        ->Go();
    return;
  }
  if (everything) {
    BuildRestoreFileList(eventName.c_str());
    return;
  }
  FileChooser* chooser = new FileChooser(BRect(120, 80, 500, 320), strdup(eventName.c_str()), this);
  chooser->Show();
}

void RestoreWindow::BuildRestoreFileList(const char* eventName) {
  if (eventName == nullptr) return;
  // A list still being read for an earlier press is dropped.
  stop_->store(true);
  // The old reader must be joined first: assigning to a std::thread that is still joinable ends
  // the program.
  if (builder_.joinable()) builder_.join();
  // The old flag stays true for good, so the new reader needs a fresh one or it would stop at
  // once.
  stop_ = std::make_shared<std::atomic<bool>>(false);
  notice_.Show(kTextLoadingFileInformation);
  WindowTarget self = Target();
  std::string name = eventName;
  std::shared_ptr<std::atomic<bool>> stop = stop_;
  // The thread gets copies and its own share of the flag, not the window's pointer, so it touches
  // no member.
  builder_ = std::thread([self, name, stop]() {
    // On the heap because the message carries only a pointer; whoever receives it owns the vector
    // and its items.
    ItemList* items = new ItemList(ReadFileListItems(name.c_str(), stop.get()));
    if (stop->load()) {
      DeleteFileListItems(*items);
      delete items;
      return;
    }
    auto message = std::make_unique<BMessage>(kFilesReady);
    message->AddPointer("list", items);
    // If the post fails nobody takes the list over, so it is still this thread's to free.
    if (self.PostMessage(std::move(message)) != B_OK) {
      DeleteFileListItems(*items);
      delete items;
    }
  });
}

void RestoreWindow::FilesReady(BMessage* message) {
  void* pointer = nullptr;
  if (message->FindPointer("list", &pointer) != B_OK || pointer == nullptr) return;
  notice_.Close();
  // A list is still held here when an earlier folder panel was cancelled, since B_CANCEL keeps it.
  FreeList();
  files_ = static_cast<ItemList*>(pointer);
  if (panel_ == nullptr) {
    Close();
    return;
  }
  panel_->Show();
}

void RestoreWindow::FolderChosen(BMessage* message) {
  entry_ref folder;
  if (message->FindRef("refs", &folder) != B_OK || files_ == nullptr) return;
  bool verify = view_->Verify()->isChecked();
  bool allAttributes = view_->AllAttributes()->isChecked();
  // The item pointers move into the local vector, so only the emptied container is deleted, not
  // the items.
  ItemList items = std::move(*files_);
  delete files_;
  files_ = nullptr;
  char* catalog = catalogName_;
  // Cleared because the restore now owns the string; otherwise ReleaseState would free it a second
  // time.
  catalogName_ = nullptr;
  // The folder is a local, so its pointer is good only during this call.
  StartRestore(std::move(items), &folder, catalog, eventPosition_, verify, allAttributes);
  Close();
}

void RestoreWindow::FreeList() {
  if (files_ == nullptr) return;
  DeleteFileListItems(*files_);
  delete files_;
  files_ = nullptr;
}

void RestoreWindow::ReleaseState() {
  stop_->store(true);
  // The thread must be joined before builder_ is destroyed, as destroying a joinable std::thread
  // ends the program.
  if (builder_.joinable()) builder_.join();
  SaveFrame("RestoreWindow");
  notice_.Close();
  panel_.reset();
  FreeList();
  // Null after a restore was started, which free accepts.
  free(catalogName_);
  catalogName_ = nullptr;
}
