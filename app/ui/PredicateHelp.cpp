/*
 * Holds the example and help text for predicate fields and attaches both to a text view.
 */
#include "app/ui/PredicateHelp.h"

#include "app/ui/GTextView.h"

// This picks names ending in .jpg whose size is at least 100001 bytes, since the comparison is
// strict.
const char* PredicateHelp::Example() { return "name == *.jpg && size > 100000"; }

QString PredicateHelp::Help() {
  return QString::fromUtf8(
      "A predicate chooses the files to back up by their name, size and time:\n"
      "    name == *          every file\n"
      "    name == *.jpg && size > 100000\n"
      "    (name == *.c || name == *.h) && last_modified > 1700000000\n"
      "Compare with == != < > <= >=, join with && and ||, group with ( ).\n"
      "Sizes are in bytes, times in seconds since 1970; * and ? match in names.\n"
      "The whole language is described in query.md, in the docs folder of\n"
      "Tandro Backup's sources and in share/doc/tandro-backup where it is installed.");
}

void PredicateHelp::Attach(GTextView* field) {
  // A placeholder is only drawn, not entered, so an untouched field does not contain the example.
  field->setPlaceholderText(QString::fromUtf8(Example()));
  field->setToolTip(Help());
}
