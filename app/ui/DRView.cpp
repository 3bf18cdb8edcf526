/*
 * Lays out the duplication dialog and fills its menu once, at construction, so a device that
 * appears later needs a new dialog. The item labels are the device paths themselves, and DRWindow
 * reads the marked label back when OK is chosen.
 */
#include "app/ui/DRView.h"

#include <QLabel>
#include <QPushButton>

#include "app/kit/InterfaceDefs.h"
#include "app/ui/MarkMenu.h"
#include "app/ui/TabPage.h"
#include "platform/Message.h"
#include "store/DeviceDiscovery.h"

namespace {

// DRWindow.cpp repeats these codes and switches on them, so both sets must stay equal.
constexpr uint32 kDeviceChosen = 'Rmbl';
constexpr uint32 kOK = '  OK';
constexpr uint32 kCancel = 'Cncl';
constexpr int kDivider = 55;

}  // namespace

DRView::DRView(BWindow* window) : EditorView(window, "DRView") {
  MList<BString*>* paths = find_raw_devices();
  // An empty list makes no menu field: the dialog shows OK and Cancel only.
  if (paths != nullptr && paths->CountItems() > 0) {
    QWidget* field = new QWidget(this);
    field->setObjectName("Source");
    field->setGeometry(ToQRect(BRect(10, 15, 210, 35)));
    QLabel* label = new QLabel(StringText(kTextSource), field);
    label->setFont(BoldFont(14));
    label->setGeometry(0, 0, kDivider, field->height());
    devices_ =
        new MarkMenu(field, BRect(kDivider, 0, 200, 20), StringText(kTextDevices), true, Target());
    devices_->setObjectName("Devices");
    for (int32 i = 0; i < paths->CountItems(); i++) {
      BMessage message(kDeviceChosen);
      (void)message.AddString("device", paths->ItemAt(i)->String());
      // The label must remain the full path: DRWindow::Accept passes it on as the device.
      QAction* item = devices_->AddItem(QString::fromUtf8(paths->ItemAt(i)->String()), &message);
      // Marking the first item lets OK work without a pick.
      if (i == 0) devices_->SetMarked(item, true);
    }
  }
  // Freed only after the loop, which reads the strings for labels and messages.
  DeleteStringList(paths);
  ok_ = AddButton(BRect(120, 55, 190, 80), kTextOk, kOK);
  ok_->setDefault(true);
  AddButton(BRect(40, 55, 110, 80), kTextCancel, kCancel);
}
