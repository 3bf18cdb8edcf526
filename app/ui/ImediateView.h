// ImediateView: the Immediate tab: start a backup, a restore, a volume copy or a removable-disk
// duplication.
#pragma once

#include "app/ui/ButtonRowPage.h"

class ImediateView : public ButtonRowPage {
 public:
  explicit ImediateView(sender_func sender);
  static const ButtonRow kRows[4];
};
