#include "app/ui/ToolView.h"

#include "platform/AppDefs.h"

// Rows: button text, message, label text, label right edge (others, French,
// German), enabled.
const ButtonRow ToolView::kRows[4] = {
    {kTextRepair, 'tRpr', kTextRepairCatalog, 400, 400, 450, true},
    {kTextRestart, 'Rstr', kTextRestartDaemon, 400, 400, 450, true},
    {kTextEmpty, 'Empt', kTextEmptyDaemonLog, 400, 400, 400, true},
    {kTextTape, 'TpOp', kTextTapeOperations, 400, 400, 400, true},
};

ToolView::ToolView(sender_func sender) : ButtonRowPage("ToolView", std::move(sender), kRows) {}
