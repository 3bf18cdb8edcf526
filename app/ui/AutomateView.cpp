/*
 * Builds the tab from the stored settings and shows them as text. The constructor reads the
 * default catalog, the schedule and the automatic switch once and passes them through the same
 * setters that later callers use. Each text setter refits its label, because the font size depends
 * on the text.
 */
#include "app/ui/AutomateView.h"

#include <QCheckBox>
#include <QFontMetrics>
#include <QLabel>
#include <QLocale>
#include <string>

#include "app/kit/InterfaceDefs.h"
#include "app/ui/ScheduleText.h"
#include "settings/GPreferences.h"
#include "settings/StringTable.h"
#include "settings/StringTableFormat.h"

AutomateView::AutomateView(sender_func sender) : TabPage("AutomateView", std::move(sender)) {
  bool japanese = languageFileUsed == kLanguageJapanese;
  AddButton(japanese ? BRect(20, 80, 170, 110) : BRect(40, 80, 140, 110), kTextCatalog, 'CCtg',
            true);
  catalog_ = AddLabel(japanese ? BRect(180, 75, 350, 105) : BRect(160, 75, 400, 105),
                      StringText(kTextNoneSelected), "AutomateView_Catalog");
  char catalog[256];
  // When the setting cannot be read, the label keeps the "none selected" text it was made with.
  if (gBackupSettings.FindString("Catalog", catalog, sizeof catalog) == B_OK) {
    SetCatalogText(QString::fromUtf8(catalog));
  }
  AddButton(japanese ? BRect(20, 140, 170, 170) : BRect(40, 140, 140, 170), kTextWhen, 'aWhn',
            true);
  when_ = AddLabel(japanese ? BRect(180, 135, 350, 165) : BRect(160, 135, 400, 165),
                   StringText(kTextTimeNotChosen), "AutomateView_When");
  int32 when = 0;
  // SetWhenValue measures against the width of when_, so the label has to exist before this point.
  if (gDaemonSettings.FindInt32("When", when) == B_OK) {
    SetWhenValue(static_cast<uint32>(when));
  } else {
    SetWhenText(StringText(kTextTimeNotSet));
  }
  auto_ = AddCheckBox(BRect(110, 245, 400, 275), kTextPerformBackupsAutomatically, 'Auto',
                      "AutomateView_Auto");
  int32 automatically = 0;
  // A setting that cannot be read leaves the box unchecked, as a stored 0 does.
  auto_->setChecked(gDaemonSettings.FindInt32("Automatically", automatically) == B_OK &&
                    automatically != 0);
}

void AutomateView::SetWhenValue(uint32 value) {
  QString full = ScheduleText::Of(value, QLocale(), false);
  // The smallest size FitLabelText goes down to.
  QFont smallest = BoldFont(14);
  // Measuring at 9 pixels asks whether the full words can fit at all. Only when they are too wide
  // even then are short day names used, and the tooltip still gives the full text.
  smallest.setPixelSize(9);
  bool fits = QFontMetrics(smallest).horizontalAdvance(full) <= when_->width();
  SetWhenText(fits ? full : ScheduleText::Of(value, QLocale(), true));
  when_->setToolTip(full);
}

void AutomateView::SetCatalogText(const QString& text) {
  catalog_->setText(text);
  FitLabelText(catalog_);
}

void AutomateView::SetWhenText(const QString& text) {
  when_->setText(text);
  FitLabelText(when_);
}
