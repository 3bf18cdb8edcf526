// RecordFamily: one of the three kinds of named record the editors keep
// (catalogs, media items, selectors): which database holds it, how the
// editors load the whole list from it and how a list window's OK rewrites
// it from nothing.
#pragma once

#include <string>
#include <vector>

#include "platform/Archivable.h"
#include "platform/SupportDefs.h"

class RecordFamily {
 public:
  enum Kind { kCatalogs, kMedia, kSelectors };

  explicit RecordFamily(Kind kind) : kind_(kind) {}

  Kind Which() const { return kind_; }
  const char* DatabaseName() const;

  // Every record of the family's class in the database, in walk order, as
  // new objects the caller deletes; empty when the database cannot be opened
  // or walked. The selectors get "all files" when there would be none.
  std::vector<BArchivable*> Load() const;

  // Rebuilds the database from nothing with the records, each stored under
  // its name, in order (a later record of the same name wins). Nothing is
  // written when the database cannot be opened.
  status_t Save(const std::vector<BArchivable*>& records) const;

  // Whether the record is of this family's class.
  bool Holds(const BArchivable* record) const;

  // The name of a catalog, media item, selector or volume record; null for
  // anything else.
  static const char* NameOf(const BArchivable* record);

  // The keys of the database, in walk order ("selectors.db" and "media.db"
  // for the catalog editor's menus).
  static std::vector<std::string> Keys(const char* databaseName);

 private:
  Kind kind_;
};
