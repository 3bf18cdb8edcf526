/*
 * Lays out the restore dialog's controls at fixed positions and turns button presses into
 * messages. The constructor does all the work: it sets colours and font, builds the two lists in
 * their group boxes, then the check boxes and buttons. Each button posts its four-character code
 * to the window target passed in, where RestoreWindow::MessageReceived acts on it. The view keeps
 * no state beyond pointers to its children, which Qt deletes with their parents.
 */
#include "app/ui/RestoreView.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QListWidget>
#include <QPushButton>

#include "app/kit/InterfaceDefs.h"
#include "app/kit/ListItemDrawing.h"
#include "app/ui/GListView.h"
#include "app/ui/TabPage.h"

namespace {

constexpr int kScrollBarWidth = 14;

constexpr char kAllAttributesLabel[] = "All attributes";
constexpr char kAllAttributesTip[] =
    "Also restore security and trusted attributes (file capabilities, security labels) into "
    "this folder. Restoring to / always restores them.";

// A single-selection list with its vertical scroll bar beside the frame.
void PlaceList(QListWidget* list, const BRect& frame) {
  list->setSelectionMode(QAbstractItemView::SingleSelection);
  list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // The list is made the delegate's parent because setItemDelegate does not take ownership.
  list->setItemDelegate(new RecordItemDelegate(list));
  QRect rect = ToQRect(frame);
  // The bar is added outside the given frame: BRect(10, 20, 225, 60) is 216 pixels wide and
  // becomes 230, which still fits the 251 pixel wide group box.
  rect.setWidth(rect.width() + kScrollBarWidth);
  list->setGeometry(rect);
}

QGroupBox* MakeBox(QWidget* parent, TextId label, const BRect& frame) {
  QGroupBox* box = new QGroupBox(StringText(label), parent);
  box->setGeometry(ToQRect(frame));
  return box;
}

}  // namespace

RestoreView::RestoreView(QWidget* parent, WindowTarget window) : QWidget(parent) {
  setObjectName("RestoreView");
  // A child widget paints its own background only with this set; otherwise the panel colour below
  // would not show.
  setAutoFillBackground(true);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, ToQColor(ui_color(B_PANEL_BACKGROUND_COLOR)));
  setPalette(palette);
  setFont(PlainFont(12));

  QGroupBox* catalogBox = MakeBox(this, kTextCatalogs, BRect(20, 20, 270, 90));
  catalogs_ = new GListView(catalogBox, "catalogs list", window);
  PlaceList(catalogs_, BRect(10, 20, 225, 60));

  QGroupBox* eventBox = MakeBox(this, kTextBackupEvents, BRect(20, 100, 270, 210));
  events_ = new QListWidget(eventBox);
  events_->setObjectName("events list");
  PlaceList(events_, BRect(10, 20, 225, 95));

  verify_ = new QCheckBox(StringText(kTextVerify), this);
  verify_->setObjectName("Verify Checkbox");
  verify_->setGeometry(ToQRect(BRect(20, 220, 115, 240)));

  // Beside "Verify"; its label is not in the string table (English only).
  allAttributes_ = new QCheckBox(QString::fromUtf8(kAllAttributesLabel), this);
  allAttributes_->setObjectName("All Attributes Checkbox");
  allAttributes_->setToolTip(QString::fromUtf8(kAllAttributesTip));
  allAttributes_->setGeometry(ToQRect(BRect(120, 220, 280, 240)));

  auto button = [this, window](TextId label, const char* name, const BRect& frame, uint32 what) {
    QPushButton* pushButton = new QPushButton(StringText(label), this);
    pushButton->setObjectName(name);
    pushButton->setGeometry(ToQRect(frame));
    // The target and the code are captured by value, since both are locals that are gone when a
    // click comes.
    connect(pushButton, &QPushButton::clicked, this,
            [window, what]() { window.PostMessage(what); });
    return pushButton;
  };
  everything_ = button(kTextEverything, "Everything", BRect(20, 250, 90, 280), 'Evtg');
  cancel_ = button(kTextCancel, "Cancel", BRect(120, 250, 190, 280), 'Cncl');
  ok_ = button(kTextOk, "OK", BRect(200, 250, 270, 280), '  OK');
}
