// RebuildCoverage: what the catalogs that a rebuild recreates cover, as the
// paths of their backup sets show it. Each catalog gets the mounted volumes
// that hold its paths (in the roster's order, as the catalog editor lists
// them); each selector gets the filter directories that cover the paths of
// every set that named it: per volume, the deepest folder holding them all
// (the default selector "all files" keeps none: it selects whole volumes).
// Paths of several sets are taken together. A volume that is not mounted now
// gives its catalog no volume record, and the report says so.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "media/CommonFolders.h"
#include "platform/SupportDefs.h"

// What was inferred for one catalog.
struct CatalogCoverage {
  std::string catalog;
  std::string selector;
  std::vector<std::string> volumes;            // mount points, in the catalog's order
  std::vector<std::string> filterDirectories;  // the selector's; none: whole volumes
  std::vector<std::string> unmounted;          // folders that no mounted volume holds
  status_t storeStatus = B_OK;                 // storing the catalog or its selector

  // One line for the user: the volumes, the filter directories, the
  // folders whose volume was not found and why the records were not stored.
  std::string Text() const;
};

class RebuildCoverage {
 public:
  // Takes the volumes mounted now.
  RebuildCoverage();

  // A backup set of catalogName, selected by selectorName, begins; the
  // paths that follow belong to it.
  void BeginSet(const char* catalogName, const char* selectorName);
  void AddPath(const char* path);

  // Writes the volumes into every catalog record and the filter directories
  // into every selector record met, in "catalogs.db" and "selectors.db",
  // and gives what was inferred, one entry per catalog in the order first
  // met. Returns the first failing load or store, else B_OK.
  status_t Store(std::vector<CatalogCoverage>* inferred) const;

 private:
  struct Found {
    std::vector<size_t> volumes;         // indexes of mounted volumes holding paths
    std::vector<std::string> unmounted;  // folders no mounted volume holds
    std::vector<std::string> folders;    // every folder, found or not
    bool wholeVolumes = true;            // every folder is its volume's mount point
  };

  Found Examine(const CommonFolders& paths) const;
  bool HoldsFolder(const CommonFolders::Folder& folder) const;
  status_t StoreVolumes(const std::string& catalog, const Found& found) const;
  status_t StoreFilterDirectories(const std::string& selector, const Found& found) const;

  std::vector<std::string> mountPoints_;
  std::vector<dev_t> devices_;
  std::vector<std::string> catalogOrder_;
  std::map<std::string, std::string> selectorOf_;  // the last selector a catalog's set named
  std::map<std::string, std::unique_ptr<CommonFolders>> catalogPaths_;
  std::map<std::string, std::unique_ptr<CommonFolders>> selectorPaths_;
  CommonFolders* catalogInHand_ = nullptr;
  CommonFolders* selectorInHand_ = nullptr;
};
