/*
 * Builds the form for a selector's name, predicate and filter directories, and checks it.
 * Directories reach the list in two ways, by a drop on the list or through the file panel behind
 * the Add button, and both end in AddDirectory, which keeps entries unique. A drop on the
 * predicate field goes to TakeQueryFile, which fills in both text fields. Button and panel
 * messages arrive in MessageReceived, while drops bypass it and come through event filters.
 * CheckFields looks for empty fields before it hands the predicate to the query engines.
 */
#include "app/ui/SelectorEditor.h"

#include <QDropEvent>
#include <QListWidget>
#include <QMimeData>
#include <QUrl>

#include "app/kit/Alert.h"
#include "app/kit/FilePanel.h"
#include "app/kit/InterfaceDefs.h"
#include "app/ui/EditorView.h"
#include "app/ui/GTextView.h"
#include "app/ui/NSVFilter.h"
#include "app/ui/PredicateHelp.h"
#include "platform/AppDefs.h"
#include "platform/Entry.h"
#include "platform/Node.h"
#include "platform/Path.h"
#include "platform/Query.h"
#include "platform/StorageDefs.h"
#include "platform/Volume.h"
#include "platform/VolumeRoster.h"
#include "selection/GQuery.h"
#include "settings/StringTable.h"
#include "store/DeviceDiscovery.h"

namespace {

constexpr uint32 kAdd = 'Add ';
constexpr uint32 kRemove = 'Rmve';
constexpr const char* kQueryAttribute = "_trk/qrystr";
// A saved query's text is short; a larger attribute is not a query.
constexpr off_t kMaxQueryLength = 65536;

// Keeps the local files in drop order and skips other URLs, so a drop of web links alone gives an
// empty list.
std::vector<std::string> DroppedPaths(const QMimeData* data) {
  std::vector<std::string> paths;
  if (data == nullptr || !data->hasUrls()) return paths;
  for (const QUrl& url : data->urls()) {
    if (url.isLocalFile()) paths.push_back(url.toLocalFile().toStdString());
  }
  return paths;
}

// Hands drops of files on a widget to a function; other events pass.
class DropCatcher : public QObject {
 public:
  typedef std::function<bool(const std::vector<std::string>&)> taker;
  // The widget becomes the Qt parent and so deletes the catcher; that is why callers keep no
  // pointer to it.
  DropCatcher(QWidget* widget, taker take) : QObject(widget), take_(std::move(take)) {
    widget->setAcceptDrops(true);
    widget->installEventFilter(this);
  }
  bool eventFilter(QObject*, QEvent* event) override {
    switch (event->type()) {
      case QEvent::DragEnter:
      case QEvent::DragMove: {
        auto drag = static_cast<QDropEvent*>(event);
        // Judges by the presence of URLs only. Whether they are local files is decided at the
        // drop, so a dragged web link is accepted here and passed on there.
        if (!drag->mimeData()->hasUrls()) return false;
        drag->acceptProposedAction();
        return true;
      }
      case QEvent::Drop: {
        auto drop = static_cast<QDropEvent*>(event);
        std::vector<std::string> paths = DroppedPaths(drop->mimeData());
        if (paths.empty()) return false;
        // A refused drop is still consumed: the widget never sees it, and only the proposed action
        // stays unaccepted.
        if (take_(paths)) drop->acceptProposedAction();
        return true;
      }
      default:
        return false;
    }
  }

 private:
  taker take_;
};

}  // namespace

SelectorEditor::SelectorEditor(const char* className, TextId titleId, BWindow* list)
    : RecordEditWindow(BRect(120, 80, 500, 400), className, titleId, list, 0) {
  view_->AddLabel(BRect(10, 10, 90, 30), kTextName);
  name_ = new GTextView(view_, BRect(100, 10, 370, 30), "name");
  view_->AddLabel(BRect(10, 40, 370, 60), kTextEnterPredicate);
  predicate_ = new GTextView(view_, BRect(10, 62, 370, 100), "predicate");
  PredicateHelp::Attach(predicate_);
  NSVFilter::Link(name_, predicate_);
  NSVFilter::Link(predicate_, name_);
  view_->AddLabel(BRect(10, 110, 250, 130), kTextFilterDirectories);
  directories_ = new QListWidget(view_);
  directories_->setObjectName("filter directories");
  directories_->setGeometry(ToQRect(BRect(10, 132, 250, 270)));
  directories_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  view_->AddButton(BRect(270, 140, 350, 170), kTextAdd, kAdd);
  view_->AddButton(BRect(270, 180, 350, 210), kTextRemove, kRemove);
  new DropCatcher(directories_->viewport(), [this](const std::vector<std::string>& paths) {
    for (const std::string& path : paths) {
      // The true argument follows symbolic links, so a link to a folder is listed under its
      // target's path and cannot appear beside it as a second entry. Anything that is not a folder
      // is skipped without ending the loop.
      BEntry entry(path.c_str(), true);
      BPath resolved;
      if (entry.InitCheck() != B_OK || !entry.IsDirectory() || entry.GetPath(&resolved) != B_OK) {
        continue;
      }
      AddDirectory(resolved.Path());
    }
    return true;
  });
  // Only the first file of a drop counts. DropCatcher never passes an empty list, so paths[0]
  // exists.
  new DropCatcher(predicate_->viewport(), [this](const std::vector<std::string>& paths) {
    return TakeQueryFile(paths[0].c_str());
  });
  FinishLayout(BRect(190, 280, 260, 310), BRect(290, 280, 360, 310));
}

// Defined here because unique_ptr needs the complete BFilePanel to delete it, and the header only
// declares that class.
SelectorEditor::~SelectorEditor() = default;

void SelectorEditor::MessageReceived(BMessage* message) {
  switch (message->what) {
    case kAdd:
      ChooseDirectory();
      break;
    case kRemove:
      RemoveSelected();
      break;
    case B_REFS_RECEIVED:
      DirectoriesChosen(message);
      break;
    // A cancelled panel leaves the list as it is; the message stops here instead of reaching the
    // base class.
    case B_CANCEL:
      break;
    default:
      RecordEditWindow::MessageReceived(message);
      break;
  }
}

std::vector<std::string> SelectorEditor::Directories() const {
  std::vector<std::string> paths;
  for (int i = 0; i < directories_->count(); i++) {
    paths.push_back(directories_->item(i)->text().toStdString());
  }
  return paths;
}

// Compares whole strings exactly, so "/a" and "/A" are two entries. The linear search runs once
// for each added path.
void SelectorEditor::AddDirectory(const std::string& path) {
  QString text = QString::fromStdString(path);
  for (int i = 0; i < directories_->count(); i++) {
    if (directories_->item(i)->text() == text) return;
  }
  directories_->addItem(text);
}

// Both fields stay untouched unless the attribute could be read; on success the predicate is
// replaced and the file's leaf name becomes the selector's name.
bool SelectorEditor::TakeQueryFile(const char* path) {
  BNode node(path);
  attr_info info;
  if (node.InitCheck() != B_OK || node.GetAttrInfo(kQueryAttribute, &info) != B_OK) return false;
  if (info.size <= 0 || info.size > kMaxQueryLength) return false;
  std::string text(size_t(info.size), '\0');
  // Reads with the type the attribute itself reports. The result may be shorter than info.size, so
  // the text is cut to the bytes read before its trailing NULs are dropped.
  ssize_t read = node.ReadAttr(kQueryAttribute, info.type, 0, text.data(), text.size());
  if (read <= 0) return false;
  text.resize(size_t(read));
  while (!text.empty() && text.back() == '\0') text.pop_back();
  predicate_->SetText(text.c_str());
  BPath file(path);
  if (file.Leaf() != nullptr) name_->SetText(file.Leaf());
  return true;
}

void SelectorEditor::ChooseDirectory() {
  // Created at the first use and then kept, so later clicks on Add show the same panel again.
  if (panel_ == nullptr) {
    panel_ = std::make_unique<BFilePanel>(B_OPEN_PANEL, BFilePanel::ToWindow(Target()), nullptr,
                                          B_DIRECTORY_NODE, false);
    panel_->SetTitle(LoadString(kTextChooseFilterDirectory));
    panel_->SetButtonLabel(B_DEFAULT_BUTTON, LoadString(kTextSelect));
  }
  panel_->Show();
}

void SelectorEditor::DirectoriesChosen(BMessage* message) {
  entry_ref ref;
  for (int32 i = 0; message->FindRef("refs", i, &ref) == B_OK; i++) {
    BPath path(&ref);
    if (path.InitCheck() == B_OK) AddDirectory(path.Path());
  }
}

void SelectorEditor::RemoveSelected() {
  // Runs from the end because takeItem shifts the later rows down. With rows 1 and 2 selected,
  // taking row 1 first would move row 2 to index 1, and a rising loop would step over it. takeItem
  // also hands over ownership, hence the delete.
  for (int i = directories_->count() - 1; i >= 0; i--) {
    if (directories_->item(i)->isSelected()) delete directories_->takeItem(i);
  }
}

// Stops at the first failure, so with both fields empty only the missing predicate is reported.
bool SelectorEditor::CheckFields() {
  std::string predicate = predicate_->Text();
  if (predicate.empty()) {
    ShowError(kTextMustEnterPredicate);
    return false;
  }
  if (name_->Text().empty()) {
    ShowError(kTextMustEnterName);
    return false;
  }
  // The platform's query must take the predicate.
  BQuery query;
  BVolume boot;
  BVolumeRoster().GetBootVolume(&boot);
  status_t status = query.SetPredicate(predicate.c_str());
  if (status == B_OK) {
    query.SetVolume(&boot);
    // Fetch runs only after SetPredicate succeeded. Of all results just B_BAD_VALUE, from either
    // call, rejects the predicate; other errors do not block the user here.
    status = query.Fetch();
  }
  if (status == B_BAD_VALUE) {
    (new BAlert("Error", LoadString(kTextInvalidPredicate), LoadString(kTextOk), nullptr, nullptr,
                B_WARNING_ALERT))
        ->Go();
    return false;
  }
  // Volumes without queries run the system's own language.
  if (!BFSVolsOnly) {
    GQuery own;
    // A predicate that the platform accepts but GQuery cannot compile is only a warning: Cancel,
    // button 0, returns to the form, and OK keeps the predicate.
    if (own.Compile(predicate.c_str()) != 0) {
      int32 answer =
          (new BAlert("Error", LoadString(kTextNonBfsPredicateWarning), LoadString(kTextCancel),
                      LoadString(kTextOk), nullptr, B_WARNING_ALERT))
              ->Go();
      if (answer == 0) return false;
    }
  }
  return true;
}
