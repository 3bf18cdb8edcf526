/*
 * Shows a media item's stored values in the media editor and writes the checked fields back into
 * the same object. The type decides whether the server name or the location is kept; the other is
 * cleared.
 */
#include "app/ui/EditMediaWindow.h"

#include <cstdlib>
#include <cstring>

#include "app/ui/GTextView.h"
#include "platform/Message.h"
#include "store/GMedia.h"

EditMediaWindow::EditMediaWindow(BWindow* list, GMedia* media)
    : MediaEditor("EditMediaWindow", kTextEditMedia, list), media_(media) {
  name_->SetText(media_->name);
  // The stored location shows as it is, even when its device is gone.
  ShowType(media_->type, false);
  if (media_->type == GMedia::kNetworkMedia) {
    server_->SetText(media_->serverName);
  } else if (media_->location.InitCheck() == B_OK) {
    SetLocation(media_->location.Path());
  }
  name_->MakeFocus(true);
}

std::unique_ptr<BMessage> EditMediaWindow::Validate() {
  // Nothing has been freed yet, so a refusal leaves the item whole.
  if (!CheckFields()) return nullptr;
  free(media_->name);
  media_->name = strdup(name_->Text().c_str());
  media_->type = Type();
  free(media_->serverName);
  // Only network media get a new name below; for others the freed pointer must not stay behind.
  media_->serverName = nullptr;
  if (Type() == GMedia::kNetworkMedia) {
    media_->serverName = strdup(ServerName().c_str());
    media_->location.Unset();
  } else {
    media_->location = Location();
  }
  return std::make_unique<BMessage>('Cmpt');
}
