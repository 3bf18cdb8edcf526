#include "app/ui/SpecialView.h"

#include "platform/AppDefs.h"

// Rows: button text, message, label text, label right edge (others, French,
// German), enabled.
const ButtonRow SpecialView::kRows[4] = {
    {31, 'sNcg', 69, 400, 430, 400, true},
    {50, 'sSlc', 70, 400, 448, 450, true},
    {42, 'sMda', 71, 400, 430, 400, true},
    {72, B_ABOUT_REQUESTED, 73, 430, 430, 430, true},
};

SpecialView::SpecialView(sender_func sender) : ButtonRowPage("SpecialView", std::move(sender), kRows) {}
