#include "app/ui/ImediateView.h"

#include "platform/AppDefs.h"

// Rows: button text, message, label text, label right edge (others, French,
// German), enabled.
const ButtonRow ImediateView::kRows[4] = {
    {2, 'iBkp', 37, 400, 448, 448, true},
    {38, 'iRst', 39, 400, 440, 450, true},
    {40, 'Copy', 41, 400, 400, 400, true},
    {159, 'iDup', 160, 430, 430, 450, true},
};

ImediateView::ImediateView(sender_func sender) : ButtonRowPage("ImediateView", std::move(sender), kRows) {}
