// RecordEditWindow: what the New and Edit windows of catalogs, media items
// and selectors share: OK validates the window's fields (an alert says what
// is missing and the window stays open), then reports to the list window
// that opened it and closes; Cancel closes. The frame is kept under the
// window's class name; the "name" field has the focus when it opens.
#pragma once

#include <memory>

#include "app/kit/Window.h"
#include "settings/TextIds.h"

class EditorView;
class GTextView;

class RecordEditWindow : public BWindow {
 public:
  RecordEditWindow(BRect frame, const char* className, TextId titleId, BWindow* list, uint32 flags);

  void MessageReceived(BMessage* message) override;
  bool QuitRequested() override;

  EditorView* View() const { return view_; }
  GTextView* NameField() const { return name_; }

  // The error alert of the editors: title "Error", string textId, "OK".
  static void ShowError(TextId textId);

 protected:
  // Checks the fields and makes or changes the record; the report for the
  // list window, or null to stay open.
  virtual std::unique_ptr<BMessage> Validate() = 0;
  // Adds the OK and Cancel buttons at these frames and puts the focus in
  // the name field; subclasses call it once their controls are in place.
  void FinishLayout(BRect cancelFrame, BRect okFrame);

  EditorView* view_;
  GTextView* name_ = nullptr;
  WindowTarget list_;

 private:
  const char* className_;
};
