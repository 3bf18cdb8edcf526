#include "app/ui/AutomateView.h"

#include <QCheckBox>
#include <QLabel>
#include <string>

#include "app/GPreferences.h"
#include "app/MakeTimeString.h"
#include "app/StringTable.h"
#include "app/StringTableFormat.h"

AutomateView::AutomateView(sender_func sender) : TabPage("AutomateView", std::move(sender)) {
  bool japanese = languageFileUsed == kLanguageJapanese;
  AddButton(japanese ? BRect(20, 80, 170, 110) : BRect(40, 80, 140, 110), 4, 'CCtg', true);
  catalog_ = AddLabel(japanese ? BRect(180, 75, 350, 105) : BRect(160, 75, 400, 105),
                      StringText(5), "AutomateView_Catalog");
  char catalog[256];
  if (gBackupSettings.FindString("Catalog", catalog, sizeof catalog) == B_OK) {
    SetCatalogText(QString::fromUtf8(catalog));
  }
  AddButton(japanese ? BRect(20, 140, 170, 170) : BRect(40, 140, 140, 170), 6, 'aWhn', true);
  when_ = AddLabel(japanese ? BRect(180, 135, 350, 165) : BRect(160, 135, 400, 165),
                   StringText(7), "AutomateView_When");
  int32 when = 0;
  status_t status = gDaemonSettings.FindInt32("When", when);
  SetWhenText(WhenText(status, when));
  auto_ = AddCheckBox(BRect(110, 245, 400, 275), 10, 'Auto', "AutomateView_Auto");
  int32 automatically = 0;
  auto_->setChecked(gDaemonSettings.FindInt32("Automatically", automatically) == B_OK &&
                    automatically != 0);
}

QString AutomateView::WhenText(status_t status, int32 value) {
  if (status != B_OK) return StringText(140);
  return QString::fromStdString(MakeTimeString(static_cast<uint32>(value)));
}

void AutomateView::SetCatalogText(const QString& text) {
  catalog_->setText(text);
  FitLabelText(catalog_);
}

void AutomateView::SetWhenText(const QString& text) {
  when_->setText(text);
  FitLabelText(when_);
}
