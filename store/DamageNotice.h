// DamageNotice: a database the store found damaged when it opened it, and
// where the file went when it was moved aside. The store keeps a list of
// them for the whole process, so that the program around it (a job, veskctl)
// can tell the user about every one, whichever call came upon it.
// Threads: the list is locked; any thread may note a notice or take them.
#pragma once

#include <string>
#include <vector>

struct DamageNotice {
  std::string name;     // the database's file name
  std::string movedAs;  // the file name it was moved aside to; empty when left in place

  // Adds a notice to the process's list (safe from any thread).
  static void Note(const std::string& name, const std::string& movedAs);
  // The notices noted since the last call, oldest first; the list is emptied.
  static std::vector<DamageNotice> TakeAll();
  // The same, one per database in the order first noted: a database met
  // both by a read-only open (left in place) and by one that moved it aside
  // is told as moved, with the name it went to.
  static std::vector<DamageNotice> TakeOnePerDatabase();

  // What the user is told: which database, where it went, and that a
  // rebuild from the medium brings its records back.
  std::string Text() const;
};
