// SpecialView: the Special tab: the catalog, selector and media lists, and the about box (sent to
// the application).
#pragma once

#include "app/ui/ButtonRowPage.h"

class SpecialView : public ButtonRowPage {
 public:
  explicit SpecialView(sender_func sender);
  static const ButtonRow kRows[4];
};
