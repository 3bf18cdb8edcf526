// RecordChooser: what the catalog, media and selector choosers share: a
// window with the list of a database's records (the first selected), OK and
// Cancel. Each chooser says what its OK reports to the window that opened
// it; Cancel closes. The frame is kept under the chooser's class name.
#pragma once

#include "app/kit/Window.h"
#include "app/ui/RecordFamily.h"
#include "settings/TextIds.h"

class EditorView;
class RecordListView;

class RecordChooser : public BWindow {
 public:
  RecordChooser(BRect frame, const char* className, TextId titleId, RecordFamily::Kind kind,
                BWindow* target, bool multiple);

  void MessageReceived(BMessage* message) override;
  bool QuitRequested() override;

  RecordListView* List() const { return list_; }

 protected:
  // OK: report the selection; false keeps the chooser open.
  virtual bool Report() = 0;
  // Shows the error alert of string textId.
  static void ShowError(TextId textId);

  WindowTarget target_;
  RecordListView* list_;
  EditorView* view_;

 private:
  const char* className_;
};
