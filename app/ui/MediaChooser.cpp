/*
 * Reports the first selected media record to the target window by name.
 */
#include "app/ui/MediaChooser.h"

#include "app/ui/RecordListView.h"
#include "platform/Message.h"

MediaChooser::MediaChooser(BRect frame, BWindow* target)
    : RecordChooser(frame, "MediaChooser", kTextMediaChooser, RecordFamily::kMedia, target, false) {
}

bool MediaChooser::Report() {
  std::vector<int> selected = list_->SelectedIndexes();
  // An empty selection and a record without a name both give null here, so both show the error and
  // return false.
  const char* name =
      selected.empty() ? nullptr : RecordFamily::NameOf(list_->RecordAt(selected[0]));
  if (name == nullptr) {
    ShowError(kTextSelectMediaOrCancel);
    return false;
  }
  BMessage message('Meda');
  message.AddString("media", name);
  target_.PostMessage(&message);
  return true;
}
