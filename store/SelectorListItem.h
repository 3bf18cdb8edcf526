// SelectorListItem: a selector, a named file-selection predicate with an
// optional list of filter directories (only files inside them are taken).
// Stored in "selectors.db" under its name.
#pragma once

#include "platform/Archivable.h"
#include "platform/SupportDefs.h"
#include "store/MList.h"

class BEntry;
class BMessage;
class BQuery;
class GQuery;

class SelectorListItem : public BArchivable {
 public:
  // Takes over both strings (malloc'd).
  SelectorListItem(char* name, char* predicate);
  explicit SelectorListItem(BMessage* archive);
  ~SelectorListItem() override;

  static BArchivable* Instantiate(BMessage* archive);
  status_t Archive(BMessage* into, bool deep = true) const override;

  // Appends a copy of path (null stays a null entry), making the list on
  // first use. Returns whether the list took it.
  bool AddFilterDirectory(const char* path);
  // Frees every entry; the (empty) list stays.
  void EmptyFilterDirectoryList();

  // The selector as a platform query; the caller sets its volume, fetches
  // it and deletes it. Unless since is 0 (a full run) the query is limited
  // to nodes changed at or after since, by their modification or
  // status-change time (BQuery::SetChangedSince): the run's cut-off, kept
  // apart from the predicate, whose text stays the selector's. The filter
  // directories are handed to the query as well, so that it walks only
  // their subtrees (what it returns is what Accept would keep from a walk
  // of the whole volume). Null when the predicate is refused.
  BQuery* GetQuery(long since) const;
  // The same predicate compiled into the system's own evaluator, for
  // volumes without queries, with the same cut-off; null when it does not
  // compile. The caller adds the filter directories to it.
  GQuery* GetGQuery(long since) const;
  // Whether the entry lies in one of the filter directories, on whole path
  // components; every entry is accepted when there are none, and an entry
  // whose path cannot be had.
  bool Accept(BEntry& entry) const;

  char* name = nullptr;                       // owned
  char* predicate = nullptr;                  // owned
  MList<char*>* filterDirectories = nullptr;  // owned with its strings; null when none

 private:
  SelectorListItem(const SelectorListItem&) = delete;
  SelectorListItem& operator=(const SelectorListItem&) = delete;
};
