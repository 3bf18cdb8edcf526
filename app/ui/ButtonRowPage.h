// ButtonRowPage: a tab of four rows, each a button in the left column and a
// bold label to its right: buttons at (40, y, 140, y + 30) for y = 70, 120,
// 170, 220, labels at (160, y − 5, R, y + 25) with R chosen per translation.
// The Immediate, Tools and Special tabs are such pages.
#pragma once

#include "app/ui/TabPage.h"
#include "settings/TextIds.h"

struct ButtonRow {
  TextId buttonText;
  uint32 what;
  TextId labelText;
  float right;   // the label's right edge for English and the others
  float french;  // ... for French (languageFileUsed 1)
  float german;  // ... for German (languageFileUsed 3)
  bool enabled;  // false while the window it opens does not exist
};

class ButtonRowPage : public TabPage {
 public:
  ButtonRowPage(const char* name, sender_func sender, const ButtonRow (&rows)[4]);

  static BRect ButtonFrame(int32 row);
  static BRect LabelFrame(int32 row, float right);
  static float LabelRight(const ButtonRow& row, int32 language);
};
