/*
 * Wraps a Qt file dialog and reports its outcome as one message passed to a function. The
 * constructor sets the dialog up from the mode and node flavours and connects its signals;
 * accepting goes through Deliver, rejecting through DeliverCancel, and Deliver falls back to
 * DeliverCancel when the choice yields no usable entry. A successful choice also updates the
 * folder shared by all panels, which DefaultDirectory reads for the next one.
 */
#include "app/kit/FilePanel.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QTreeView>
#include <algorithm>

#include "platform/AppDefs.h"
#include "platform/Entry.h"
#include "platform/Errors.h"
#include "platform/Path.h"

namespace {

// Where the last choice of a panel was made; empty before the first.
std::string& LastDirectory() {
  static std::string folder;
  return folder;
}

// The room a column needs beyond its text (sort arrow, icon, padding).
constexpr int kColumnPadding = 32;

}  // namespace

BFilePanel::BFilePanel(file_panel_mode mode, sink_func target, const char* startDirectory,
                       uint32 nodeFlavors, bool allowMultiple, const BMessage* message, bool modal,
                       bool hideWhenDone)
    : mode_(mode),
      target_(std::move(target)),
      hasMessage_(message != nullptr),
      hideWhenDone_(hideWhenDone),
      modal_(modal),
      dialog_(new QFileDialog()) {
  if (message != nullptr) message_ = *message;
  dialog_->setObjectName(mode == B_OPEN_PANEL ? "BFilePanel_open" : "BFilePanel_save");
  // Qt's own widget dialog is needed because the code looks up its file model and tree view, which
  // a native dialog would not offer.
  dialog_->setOption(QFileDialog::DontUseNativeDialog, true);
  // Lets whoever finds the dialog reach its panel (the tests answer it).
  dialog_->setProperty("BFilePanel", QVariant::fromValue(static_cast<void*>(this)));
  dialog_->setDirectory(QString::fromStdString(
      startDirectory != nullptr ? std::string(startDirectory) : DefaultDirectory()));
  dialog_->setViewMode(QFileDialog::Detail);
  dialog_->resize(640, 420);
  if (QFileSystemModel* model = dialog_->findChild<QFileSystemModel*>()) {
    // Widths can be measured only once a folder's entries are there, so each load fits the columns
    // again.
    QObject::connect(model, &QFileSystemModel::directoryLoaded, dialog_,
                     [this](const QString&) { FitColumns(); });
  }
  if (mode == B_SAVE_PANEL) {
    dialog_->setAcceptMode(QFileDialog::AcceptSave);
    dialog_->setFileMode(QFileDialog::AnyFile);
  } else if ((nodeFlavors & B_DIRECTORY_NODE) != 0 && (nodeFlavors & B_FILE_NODE) == 0) {
    // Chosen only when directories are allowed and files are not; with both flavours the panel
    // picks files.
    dialog_->setFileMode(QFileDialog::Directory);
    dialog_->setOption(QFileDialog::ShowDirsOnly, true);
  } else {
    dialog_->setFileMode(allowMultiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
  }
  if (modal) dialog_->setWindowModality(Qt::ApplicationModal);
  QObject::connect(dialog_, &QFileDialog::accepted, dialog_, [this]() {
    std::vector<std::string> paths;
    for (const QString& file : dialog_->selectedFiles()) paths.push_back(file.toStdString());
    Deliver(paths);
  });
  QObject::connect(dialog_, &QFileDialog::rejected, dialog_, [this]() { DeliverCancel(); });
}

BFilePanel::~BFilePanel() {
  // Keeps signals sent while the dialog is being destroyed from calling back into this panel.
  QObject::disconnect(dialog_, nullptr, nullptr, nullptr);
  delete dialog_;
}

BFilePanel::sink_func BFilePanel::ToWindow(WindowTarget window) {
  return [window](BMessage* message) { window.PostMessage(message); };
}

BFilePanel::sink_func BFilePanel::ToLooper(BMessenger looper) {
  return [looper](BMessage* message) { looper.SendMessage(message); };
}

std::string BFilePanel::DefaultDirectory() {
  const std::string& last = LastDirectory();
  if (!last.empty() && QFileInfo(QString::fromStdString(last)).isDir()) return last;
  return QDir::homePath().toStdString();
}

void BFilePanel::ForgetLastDirectory() { LastDirectory().clear(); }

void BFilePanel::FitColumns() {
  QTreeView* details = dialog_->findChild<QTreeView*>("treeView");
  if (details == nullptr || details->model() == nullptr) return;
  // Every column as wide as its widest entry or its title, whichever is
  // wider; the name column takes what the view has left over besides.
  for (int column = 0; column < details->model()->columnCount(details->rootIndex()); column++) {
    details->resizeColumnToContents(column);
    int title = details->header()->fontMetrics().horizontalAdvance(
        details->model()->headerData(column, Qt::Horizontal).toString());
    // With a title 70 wide and contents 80 wide the column becomes max(80, 102) = 102, leaving
    // room for the sort arrow.
    int width = std::max(details->columnWidth(column), title + kColumnPadding);
    details->setColumnWidth(column, width);
  }
}

void BFilePanel::Show() {
  delivered_ = false;
  dialog_->show();
  dialog_->raise();
}

void BFilePanel::Hide() { dialog_->hide(); }

bool BFilePanel::IsShowing() const { return dialog_->isVisible(); }

void BFilePanel::SetButtonLabel(file_panel_button button, const char* label) {
  QString text = QString::fromUtf8(label != nullptr ? label : "");
  dialog_->setLabelText(button == B_DEFAULT_BUTTON ? QFileDialog::Accept : QFileDialog::Reject,
                        text);
}

void BFilePanel::SetTitle(const char* title) {
  dialog_->setWindowTitle(QString::fromUtf8(title != nullptr ? title : ""));
}

void BFilePanel::Deliver(const std::vector<std::string>& paths) {
  BMessage message;
  if (mode_ == B_SAVE_PANEL) {
    message.what = B_SAVE_REQUESTED;
    if (paths.empty()) return DeliverCancel();
    // The file to be saved may not exist yet, so only its parent folder is turned into a ref and
    // the name travels as text: /data/out/a.bak gives /data/out and a.bak.
    BPath chosen(paths.front().c_str());
    BPath folder;
    entry_ref folderRef;
    if (chosen.InitCheck() != B_OK || chosen.GetParent(&folder) != B_OK ||
        get_ref_for_path(folder.Path(), &folderRef) != B_OK) {
      return DeliverCancel();
    }
    message.AddRef("directory", &folderRef);
    message.AddString("name", chosen.Leaf());
  } else {
    // Works on a copy of the caller's message, so refs from one choice do not pile up in message_
    // for the next.
    message = hasMessage_ ? message_ : BMessage(B_REFS_RECEIVED);
    for (const std::string& path : paths) {
      entry_ref ref;
      // Paths without a ref are skipped; the rest still go out.
      if (get_ref_for_path(path.c_str(), &ref) == B_OK) message.AddRef("refs", &ref);
    }
    if (!message.HasRef("refs")) return DeliverCancel();
  }
  delivered_ = true;
  QFileInfo first(QString::fromStdString(paths.front()));
  // absolutePath is the parent: the file /data/in/a.txt stores /data/in, while choosing the folder
  // /data/in stores /data.
  LastDirectory() = first.absolutePath().toStdString();
  if (hideWhenDone_) dialog_->hide();
  // The message lives on this stack frame, so the pointer is good only during the call.
  if (target_) target_(&message);
}

// Sends B_CANCEL even when the panel was given its own message, and leaves the remembered folder
// as it was.
void BFilePanel::DeliverCancel() {
  BMessage cancel(B_CANCEL);
  if (hideWhenDone_) dialog_->hide();
  if (target_) target_(&cancel);
}
