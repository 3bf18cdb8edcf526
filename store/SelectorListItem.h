// SelectorListItem: a selector, a named file-selection predicate with an
// optional list of filter directories (only files inside them are taken).
// Stored in "selectors.db" under its name.
#pragma once

#include "platform/Archivable.h"
#include "platform/SupportDefs.h"
#include "store/MList.h"

class BMessage;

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

  char* name = nullptr;       // owned
  char* predicate = nullptr;  // owned
  MList<char*>* filterDirectories = nullptr;  // owned with its strings; null when none

 private:
  SelectorListItem(const SelectorListItem&) = delete;
  SelectorListItem& operator=(const SelectorListItem&) = delete;
};
