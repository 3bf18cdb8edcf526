// ToolView: the Tools tab: catalog repair, daemon restart, emptying the daemon log, tape
// operations.
#pragma once

#include "app/ui/ButtonRowPage.h"

class ToolView : public ButtonRowPage {
 public:
  explicit ToolView(sender_func sender);
  static const ButtonRow kRows[4];
};
