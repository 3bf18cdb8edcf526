/*
 * Lays out the chooser's flat list, folder tree and buttons at fixed places and turns clicks into
 * message codes for the sender callback. The list and the tree are separate widgets over separate
 * models, and the Folders button's checked state decides which one is visible. Child widgets and
 * the list model belong to this view through their Qt parent.
 */
#include "app/ui/FileChooserView.h"

#include <QListView>
#include <QPushButton>

#include "app/kit/InterfaceDefs.h"
#include "app/kit/ListItemDrawing.h"
#include "app/ui/FileListModel.h"
#include "app/ui/FileTreeView.h"
#include "app/ui/TabPage.h"

namespace {
constexpr int kScrollBarWidth = 14;
}

FileChooserView::FileChooserView(QWidget* parent, std::function<void(uint32)> sender)
    : QWidget(parent) {
  setObjectName("FileChooserView");
  setAutoFillBackground(true);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, ToQColor(ui_color(B_PANEL_BACKGROUND_COLOR)));
  setPalette(palette);
  setFont(PlainFont(12));

  model_ = new FileListModel(this);
  list_ = new QListView(this);
  list_->setObjectName("FileChooser_List");
  list_->setModel(model_);
  list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  // Lets Qt measure one row and reuse its size for the others, which matters with very long lists.
  list_->setUniformItemSizes(true);
  list_->setItemDelegate(new RecordItemDelegate(list_));
  list_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  QRect frame = ToQRect(BRect(20, 30, 350, 180));
  // Moves the right edge from 350 to 364 to make room for the scroll bar, in line with the tree's
  // right edge.
  frame.setWidth(frame.width() + kScrollBarWidth);
  list_->setGeometry(frame);

  treeView_ = new FileTreeView(this);
  treeView_->setObjectName("FileChooser_Tree");
  treeView_->setGeometry(ToQRect(BRect(20, 5, 350 + kScrollBarWidth, 180)));
  // Hidden at first to agree with the unchecked Folders button.
  treeView_->hide();
  folders_ = new QPushButton("Folders", this);
  folders_->setObjectName("Folders");
  folders_->setCheckable(true);
  folders_->setGeometry(ToQRect(BRect(20, 195, 100, 225)));
  connect(folders_, &QPushButton::toggled, this, [this](bool on) { ShowTree(on); });

  ok_ = new QPushButton(StringText(kTextOk), this);
  ok_->setObjectName("OK");
  ok_->setGeometry(ToQRect(BRect(280, 195, 350, 225)));
  ok_->setDefault(true);
  cancel_ = new QPushButton(StringText(kTextCancel), this);
  cancel_->setObjectName("Cancel");
  cancel_->setGeometry(ToQRect(BRect(180, 195, 250, 225)));
  // Both codes must match the cases in FileChooser::MessageReceived, including the two leading
  // spaces.
  connect(ok_, &QPushButton::clicked, this, [sender]() { sender('  OK'); });
  connect(cancel_, &QPushButton::clicked, this, [sender]() { sender('Cncl'); });
}

bool FileChooserView::ShowsTree() const { return folders_->isChecked(); }

void FileChooserView::ShowTree(bool tree) {
  // setChecked emits toggled, which calls ShowTree again. The comparison ends that second call's
  // recursion, so code and clicks can both use this method.
  if (folders_->isChecked() != tree) folders_->setChecked(tree);
  treeView_->setVisible(tree);
  list_->setVisible(!tree);
}
