// PredicateHelp: what a predicate field shows to help the user write one:
// an example while the field is empty, and a short help as its tooltip that
// names the page describing the whole language.
#pragma once

#include <QString>

class GTextView;

class PredicateHelp {
 public:
  // An example that both evaluators take.
  static const char* Example();
  // The tooltip's text.
  static QString Help();
  // Gives the field its example and its tooltip.
  static void Attach(GTextView* field);
};
