// VolumeChooser: picks a volume for the volume copy among the persistent
// volumes that answer queries. OK sends a message with the requester's code
// and the pointer "volume" to a new VolumeInformation (the receiver deletes
// it) to the requesting window.
#pragma once

#include "app/kit/Window.h"

class EditorView;
class RecordListView;

class VolumeChooser : public BWindow {
 public:
  VolumeChooser(BWindow* target, uint32 what);

  void MessageReceived(BMessage* message) override;
  bool QuitRequested() override;

  RecordListView* List() const { return list_; }

 private:
  bool Report();

  WindowTarget target_;
  uint32 what_;
  EditorView* view_;
  RecordListView* list_;
};
