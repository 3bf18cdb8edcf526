/*
 * Builds a page of four button-and-label rows at a fixed spacing, where only the label's right
 * edge depends on the language.
 */
#include "app/ui/ButtonRowPage.h"

#include "settings/StringTable.h"
#include "settings/StringTableFormat.h"

ButtonRowPage::ButtonRowPage(const char* name, sender_func sender, const ButtonRow (&rows)[4])
    : TabPage(name, std::move(sender)) {
  for (int32 i = 0; i < 4; i++) {
    const ButtonRow& row = rows[i];
    AddButton(ButtonFrame(i), row.buttonText, row.what, row.enabled);
    AddLabel(LabelFrame(i, LabelRight(row, languageFileUsed)), StringText(row.labelText));
  }
}

BRect ButtonRowPage::ButtonFrame(int32 row) {
  // Row 2 gives 170, so its button spans 170 to 200 and its label 165 to 195.
  float top = 70 + 50 * row;
  return BRect(40, top, 140, top + 30);
}

BRect ButtonRowPage::LabelFrame(int32 row, float right) {
  float top = ButtonFrame(row).top;
  return BRect(160, top - 5, right, top + 25);
}

float ButtonRowPage::LabelRight(const ButtonRow& row, int32 language) {
  if (language == kLanguageFrench) return row.french;
  if (language == kLanguageGerman) return row.german;
  // Languages without their own column use this edge.
  return row.right;
}
