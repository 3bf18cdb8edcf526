#include "app/ui/ImediateView.h"

#include "platform/AppDefs.h"

// Rows: button text, message, label text, label right edge (others, French,
// German), enabled.
const ButtonRow ImediateView::kRows[4] = {
    {kTextBackup, 'iBkp', kTextBackupToCatalog, 400, 448, 448, true},
    {kTextRestore, 'iRst', kTextRestoreFromCatalog, 400, 440, 450, true},
    {kTextCopy, 'Copy', kTextCopyVolume, 400, 400, 400, true},
    {kTextDuplicate, 'iDup', kTextDuplicateRemovableVolume, 430, 430, 450, true},
};

ImediateView::ImediateView(sender_func sender)
    : ButtonRowPage("ImediateView", std::move(sender), kRows) {}
