/*
 * Lays out the volume copy dialog at fixed positions and turns clicks on its controls into
 * messages to the window. The view keeps no choices of its own: the window answers a chosen volume
 * by calling the name setters, which rewrite the lines made here.
 */
#include "app/ui/DuplicateVolumeView.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>

#include "app/kit/InterfaceDefs.h"
#include "app/ui/TabPage.h"

namespace {

constexpr uint32 kChooseSource = 'DupS';
constexpr uint32 kChooseDestination = 'DupD';
constexpr uint32 kToggleVerify = 'tVry';
constexpr uint32 kOK = '  OK';
constexpr uint32 kCancel = 'Cncl';

QLabel* RightAligned(QLabel* label) {
  label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  return label;
}

}  // namespace

DuplicateVolumeView::DuplicateVolumeView(BWindow* window, bool verify)
    : EditorView(window, "DuplicateVolumeView") {
  RightAligned(AddLabel(BRect(20, 20, 125, 50), kTextSource));
  AddButton(BRect(130, 25, 200, 55), kTextSource, kChooseSource);
  source_ = AddLabel(BRect(210, 20, 350, 50), kTextNoneSelected);
  source_->setObjectName("Source Volume");
  RightAligned(AddLabel(BRect(20, 70, 125, 100), kTextDestination));
  AddButton(BRect(130, 75, 200, 105), kTextDestination, kChooseDestination);
  destination_ = AddLabel(BRect(210, 70, 350, 100), kTextNoneSelected);
  destination_->setObjectName("Destination Volume");

  verify_ = AddCheckBox(BRect(60, 120, 300, 150), kTextVerifyAfterCopy, "verify");
  verify_->setFont(BoldFont(12));
  // Set before the connection below is made: the window flips its own flag on each 'tVry', so a
  // message sent for the initial state would leave box and flag opposite.
  verify_->setChecked(verify);
  WindowTarget target = Target();
  connect(verify_, &QCheckBox::toggled, this, [target]() { target.PostMessage(kToggleVerify); });

  ok_ = AddButton(BRect(280, 155, 350, 185), kTextOk, kOK);
  ok_->setDefault(true);
  AddButton(BRect(180, 155, 250, 185), kTextCancel, kCancel);
}

// A null name clears the line; it does not bring back "None selected".
void DuplicateVolumeView::SetSourceName(const char* name) {
  source_->setText(QString::fromUtf8(name != nullptr ? name : ""));
}

void DuplicateVolumeView::SetDestinationName(const char* name) {
  destination_->setText(QString::fromUtf8(name != nullptr ? name : ""));
}
