/*
 * Works out from the paths in scanned backup sets which volumes a catalog covers and which filter
 * directories a selector had, and writes both into their stored records. The constructor notes the
 * mounted volumes; BeginSet chooses the catalog and selector that the following AddPath calls
 * feed; Store examines the collected folders and rewrites the records. A volume is known
 * throughout by its index, which is the same in mountPoints_ and devices_.
 */
#include "media/RebuildCoverage.h"

#include <climits>

#include "platform/Directory.h"
#include "platform/Entry.h"
#include "platform/Errors.h"
#include "platform/Volume.h"
#include "platform/VolumeRoster.h"
#include "store/GCatalog.h"
#include "store/GDatabase.h"
#include "store/RecordStore.h"
#include "store/SelectorListItem.h"
#include "store/VolumeInformation.h"

namespace {

// The system's default selector selects every file of a catalog's volumes
// and is offered for every new catalog: it stays without filter directories.
const char* const kDefaultSelectorName = "all files";

std::string Joined(const std::vector<std::string>& items) {
  std::string text;
  for (const std::string& item : items) {
    if (!text.empty()) text += ", ";
    text += item;
  }
  return text;
}

// The path alone is not enough: with a volume unmounted, the same path can exist on the volume
// below it.
bool OnDevice(const BEntry& entry, dev_t device) {
  BVolume volume;
  return entry.GetVolume(&volume) == B_OK && volume.Device() == device;
}

// Rewrites a record under its name in a database that already holds it.
status_t Rewrite(const char* databaseName, const char* key, const BArchivable& record) {
  GDatabase database(databaseName);
  status_t status = database.Open(0);  // read and write, never create
  if (status != B_OK) return status;
  return StoreRecord(database, key, record);
}

}  // namespace

// With volumes "/" and filter directories "/home" this gives "volumes /; filter directories
// /home".
std::string CatalogCoverage::Text() const {
  std::string text;
  if (!volumes.empty())
    text = "volumes " + Joined(volumes);
  else if (unmounted.empty())
    text = "no volumes (its backup sets hold no paths)";
  else
    text = "no volumes";
  if (filterDirectories.empty())
    text += "; no filter directories (whole volumes)";
  else
    text += "; filter directories " + Joined(filterDirectories);
  if (!unmounted.empty()) text += "; no mounted volume holds " + Joined(unmounted);
  if (storeStatus != B_OK) text += std::string("; not stored: ") + status_string(storeStatus);
  return text;
}

RebuildCoverage::RebuildCoverage() {
  BVolumeRoster roster;
  BVolume volume;
  while (roster.GetNextVolume(&volume) == B_OK) {
    char name[PATH_MAX];
    // Skipped before either list grows, which keeps the two lists in step.
    if (volume.GetName(name, sizeof(name)) != B_OK) continue;
    mountPoints_.push_back(name);
    devices_.push_back(volume.Device());
  }
}

void RebuildCoverage::BeginSet(const char* catalogName, const char* selectorName) {
  std::string catalog = catalogName != nullptr ? catalogName : "";
  std::string selector = selectorName != nullptr ? selectorName : "";
  std::unique_ptr<CommonFolders>& catalogPaths = catalogPaths_[catalog];
  if (!catalogPaths) {
    catalogPaths = std::make_unique<CommonFolders>(mountPoints_);
    // Reached only when the catalog is new, so each catalog is listed once, in the order of its
    // first set.
    catalogOrder_.push_back(catalog);
  }
  std::unique_ptr<CommonFolders>& selectorPaths = selectorPaths_[selector];
  if (!selectorPaths) selectorPaths = std::make_unique<CommonFolders>(mountPoints_);
  // When a catalog has sets with different selectors, the last one begun is kept here, though each
  // selector still collects its own paths.
  selectorOf_[catalog] = selector;
  // The pointers stay valid while the maps grow, because the folders live on the heap behind
  // unique_ptr.
  catalogInHand_ = catalogPaths.get();
  selectorInHand_ = selectorPaths.get();
}

void RebuildCoverage::AddPath(const char* path) {
  // BeginSet sets both pointers together, so testing one covers both. Paths that arrive before the
  // first set are dropped.
  if (path == nullptr || catalogInHand_ == nullptr) return;
  catalogInHand_->Add(path);
  selectorInHand_->Add(path);
}

bool RebuildCoverage::HoldsFolder(const CommonFolders::Folder& folder) const {
  // Must come before the lookup below, as kNoVolume is not an index into devices_.
  if (folder.volume == CommonFolders::kNoVolume) return false;
  dev_t device = devices_[folder.volume];
  BEntry entry(folder.path.c_str());
  if (!entry.IsDirectory() || !OnDevice(entry, device)) return false;
  // With no recorded path to look for, a folder on the right device is enough.
  if (folder.sample.empty()) return true;
  BEntry sample(folder.sample.c_str());
  if (sample.Exists() && OnDevice(sample, device)) return true;
  // The recorded paths are gone: an empty folder is the mount point of a
  // volume that is not mounted now (or what it held was removed).
  BDirectory directory(folder.path.c_str());
  return directory.InitCheck() == B_OK && directory.CountEntries() > 0;
}

RebuildCoverage::Found RebuildCoverage::Examine(const CommonFolders& paths) const {
  Found found;
  for (const CommonFolders::Folder& folder : paths.Folders()) {
    found.folders.push_back(folder.path);
    if (!HoldsFolder(folder)) {
      found.unmounted.push_back(folder.path);
      // One folder that is missing, or that lies below its mount point, is enough to make all the
      // folders of this selector into filter directories.
      found.wholeVolumes = false;
      continue;
    }
    found.volumes.push_back(folder.volume);
    if (folder.path != mountPoints_[folder.volume]) found.wholeVolumes = false;
  }
  return found;
}

status_t RebuildCoverage::StoreVolumes(const std::string& catalogName, const Found& found) const {
  std::unique_ptr<GCatalog> catalog(LoadRecord<GCatalog>(kCatalogsDatabase, catalogName.c_str()));
  if (!catalog) return B_ENTRY_NOT_FOUND;
  auto* volumes = new MList<VolumeInformation*>;
  for (size_t index : found.volumes) {
    // Looked up again by device number, since the volume may have gone after the constructor saw
    // it.
    BVolume volume(devices_[index]);
    auto* record = new VolumeInformation(&volume);
    if (volume.InitCheck() != B_OK || record->name == nullptr) {
      delete record;  // unmounted since the scan began
      continue;
    }
    volumes->AddItem(record);
  }
  catalog->SetVolumeList(volumes);
  // The whole record was loaded and only its volume list replaced, so the catalog's other settings
  // are written back with it.
  return Rewrite(kCatalogsDatabase, catalogName.c_str(), *catalog);
}

status_t RebuildCoverage::StoreFilterDirectories(const std::string& selectorName,
                                                 const Found& found) const {
  std::unique_ptr<SelectorListItem> selector(
      LoadRecord<SelectorListItem>(kSelectorsDatabase, selectorName.c_str()));
  if (!selector) return B_ENTRY_NOT_FOUND;
  // The inferred list replaces the old one instead of adding to it. An early return below leaves
  // the stored record as it was, because only Rewrite touches the database.
  selector->EmptyFilterDirectoryList();
  // Folders that are whole volumes select what no filter directory would.
  if (!found.wholeVolumes) {
    for (const std::string& folder : found.folders) {
      if (!selector->AddFilterDirectory(folder.c_str())) return B_NO_MEMORY;
    }
  }
  return Rewrite(kSelectorsDatabase, selectorName.c_str(), *selector);
}

status_t RebuildCoverage::Store(std::vector<CatalogCoverage>* inferred) const {
  status_t firstFailure = B_OK;
  // Keeps the first failure while the loops go on, so one bad record does not stop the others from
  // being stored.
  auto note = [&firstFailure](status_t status) {
    if (firstFailure == B_OK) firstFailure = status;
  };
  std::map<std::string, std::vector<std::string>> filterDirectories;
  std::map<std::string, status_t> selectorStatus;
  // Selectors go first because the catalog loop reads their status and filter directories.
  for (const auto& [selector, paths] : selectorPaths_) {
    if (selector == kDefaultSelectorName) continue;
    Found found = Examine(*paths);
    selectorStatus[selector] = StoreFilterDirectories(selector, found);
    note(selectorStatus[selector]);
    if (!found.wholeVolumes) filterDirectories[selector] = found.folders;
  }
  for (const std::string& catalog : catalogOrder_) {
    Found found = Examine(*catalogPaths_.at(catalog));
    CatalogCoverage coverage;
    coverage.storeStatus = StoreVolumes(catalog, found);
    note(coverage.storeStatus);
    // A failure to store the catalog takes precedence over its selector's. For the skipped default
    // selector the map lookup creates a zero entry, which is B_OK.
    if (coverage.storeStatus == B_OK)
      coverage.storeStatus = selectorStatus[selectorOf_.at(catalog)];
    coverage.catalog = catalog;
    coverage.selector = selectorOf_.at(catalog);
    for (size_t index : found.volumes) coverage.volumes.push_back(mountPoints_[index]);
    // A selector without an entry gets an empty list here, which Text() words as whole volumes.
    coverage.filterDirectories = filterDirectories[coverage.selector];
    coverage.unmounted = found.unmounted;
    if (inferred != nullptr) inferred->push_back(coverage);
  }
  return firstFailure;
}
