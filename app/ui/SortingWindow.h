// SortingWindow: a small notice without a title that shows one waiting line
// from the string table while a long list is read or collected. The work
// itself runs on a helper thread, so the notice keeps drawing.
#pragma once

#include "app/kit/Window.h"
#include "settings/TextIds.h"

class QLabel;

class SortingWindow : public BWindow {
 public:
  // stringId: the string-table entry to show.
  explicit SortingWindow(TextId stringId);

  // 300 × 65 (470 × 65 for French), centred horizontally on a screen of
  // that size with its centre a third of the way down.
  static BRect NoticeFrame(int32 screenWidth, int32 screenHeight, int32 language);
  // Where the line sits inside the notice.
  static BRect LineFrame(int32 language);

  QLabel* Line() const { return line_; }

 private:
  QLabel* line_;
};
