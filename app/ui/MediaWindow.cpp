/*
 * Plugs media records into the shared record list: the constructor gives the base its database
 * kind and message codes, and the two overrides supply the New and Edit windows.
 */
#include "app/ui/MediaWindow.h"

#include "app/ui/EditMediaWindow.h"
#include "app/ui/NewMediaWindow.h"
#include "store/GMedia.h"

MediaWindow::MediaWindow(BRect frame)
    : RecordListWindow(frame, "MediaWindow", kTextMedia, RecordFamily::kMedia,
                       {'nMda', 'eMda', 'dMda', 'Meda', "media"}) {}

BWindow* MediaWindow::MakeNewWindow() { return new NewMediaWindow(this); }

BWindow* MediaWindow::MakeEditWindow(BArchivable* record) {
  auto media = dynamic_cast<GMedia*>(record);
  // A null record or one of another class opens no window.
  return media != nullptr ? new EditMediaWindow(this, media) : nullptr;
}
