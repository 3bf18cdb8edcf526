// DRView: the content of the disk duplication dialog (panel colour): the
// menu field "Source" with the pop-up "Devices" (one item per raw device of
// the device discovery, each sending 'Rmbl' with "device"; the first
// marked; none when the discovery finds none), Cancel and the default OK.
#pragma once

#include "app/ui/EditorView.h"

class MarkMenu;
class QPushButton;

class DRView : public EditorView {
 public:
  explicit DRView(BWindow* window);

  // Null when no device was found.
  MarkMenu* Devices() const { return devices_; }
  QPushButton* OKButton() const { return ok_; }

 private:
  MarkMenu* devices_ = nullptr;
  QPushButton* ok_;
};
