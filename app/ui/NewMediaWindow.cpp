/*
 * Builds a new GMedia from the checked fields and returns its address in the report that
 * RecordEditWindow delivers or, without a list window, cleans up.
 */
#include "app/ui/NewMediaWindow.h"

#include <cstring>

#include "app/ui/GTextView.h"
#include "platform/Message.h"
#include "store/GMedia.h"

NewMediaWindow::NewMediaWindow(BWindow* list)
    : MediaEditor("NewMediaWindow", kTextNewMedia, list) {}

std::unique_ptr<BMessage> NewMediaWindow::Validate() {
  if (!CheckFields()) return nullptr;
  BPath location = Location();
  auto* media = new GMedia(strdup(name_->Text().c_str()), location, Type());
  // Only network media gets its server name set here.
  if (Type() == GMedia::kNetworkMedia) media->serverName = strdup(ServerName().c_str());
  auto report = std::make_unique<BMessage>('Meda');
  report->AddPointer("media", media);
  return report;
}
