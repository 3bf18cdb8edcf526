// CatalogRebuilder: the database side of a catalog rebuild scan. A medium
// walks its stream and reports each backup set header and each complete
// file record it finds; this writes the selector, the catalog, the backup
// event and the file-list entry for them, tells the listener what was found,
// and answers the listener's pause and cancel requests between records.
// Every stream medium's scan uses it.
#pragma once

#include <memory>
#include <string>

#include "platform/SupportDefs.h"

class GDatabase;
class GMedia;
class RebuildListener;

class CatalogRebuilder {
 public:
  CatalogRebuilder(GMedia* media, RebuildListener* listener);
  ~CatalogRebuilder();

  // Whether a header of this catalog would start a new one (a removable or
  // tape medium stores its media number first).
  bool IsNewCatalog(const char* catalog) const;

  // A backup set whose header starts at `position` of piece `mediaNumber`.
  // Opens the catalog's events database when the catalog changes, writes
  // selector, catalog and event, and starts the set's file list (emptied).
  // B_ERROR when the events database or the file list cannot be opened.
  status_t BeginSet(const char* catalog, const char* selector, const char* predicate,
                    int32 backupTime, bool compressed, uint32 mediaNumber, off_t position);
  // A complete record of the current set, its fileMagicHeader at `position`.
  void AddRecord(const char* path, uint32 mediaNumber, off_t position);
  void EndSet();

  // Waits while the listener is paused; true when it asks to cancel.
  bool ShouldStop();

  // Closes the events database; when a catalog was found, stores the
  // medium's media number in the media item. Returns 0.
  status_t Finish(uint32 mediaNumber);

  // Closes both databases without touching the media item (a cancelled scan).
  void Abandon();

  bool FoundCatalog() const { return !catalog_.empty(); }

 private:
  status_t OpenEvents(const char* catalog);
  void Report(const char* text);

  GMedia* media_;
  RebuildListener* listener_;
  std::string catalog_;
  std::unique_ptr<GDatabase> events_;
  std::unique_ptr<GDatabase> files_;
};
