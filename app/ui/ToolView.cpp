#include "app/ui/ToolView.h"

#include "platform/AppDefs.h"

// Rows: button text, message, label text, label right edge (others, French,
// German), enabled.
const ButtonRow ToolView::kRows[4] = {
    {74, 'tRpr', 75, 400, 400, 450, true},
    {78, 'Rstr', 79, 400, 400, 450, true},
    {80, 'Empt', 81, 400, 400, 400, true},
    {82, 'TpOp', 83, 400, 400, 400, true},
};

ToolView::ToolView(sender_func sender) : ButtonRowPage("ToolView", std::move(sender), kRows) {}
