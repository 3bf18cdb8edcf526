// NSVFilter: installed on a text view, it turns a Tab key press into moving
// the keyboard focus to the next view instead of typing a tab; every other
// event passes. Editors link their fields both ways with it.
#pragma once

#include <QObject>
#include <QPointer>

class GTextView;

class NSVFilter : public QObject {
 public:
  // Belongs to the view it is installed on.
  explicit NSVFilter(GTextView* next, QObject* parent = nullptr);

  // Installs a filter on from that sends the focus to next.
  static void Link(GTextView* from, GTextView* next);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QPointer<GTextView> next_;
};
