#include "app/ui/SpecialView.h"

#include "platform/AppDefs.h"

// Rows: button text, message, label text, label right edge (others, French,
// German), enabled.
const ButtonRow SpecialView::kRows[4] = {
    {kTextCatalogs, 'sNcg', kTextCreateCatalog, 400, 430, 400, true},
    {kTextSelectors, 'sSlc', kTextDefineCriteria, 400, 448, 450, true},
    {kTextMedia, 'sMda', kTextCreateMedia, 400, 430, 400, true},
    {kTextAbout, B_ABOUT_REQUESTED, kTextDisplayAbout, 430, 430, 430, true},
};

SpecialView::SpecialView(sender_func sender)
    : ButtonRowPage("SpecialView", std::move(sender), kRows) {}
