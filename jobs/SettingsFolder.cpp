/*
 * Prepares the settings folder and what is kept in it. SettleSettingsFolder finds or creates the
 * folder, then initializes GDatabase and the three preference stores with its path, stopping at
 * the first failure. EnsureDefaultSelector separately makes sure the selectors database has its
 * "all files" record.
 */
#include "jobs/SettingsFolder.h"

#include <cstdlib>
#include <cstring>

#include "jobs/JobText.h"
#include "platform/Directory.h"
#include "platform/Entry.h"
#include "platform/FindDirectory.h"
#include "platform/Volume.h"
#include "settings/GPreferences.h"
#include "store/GDatabase.h"
#include "store/RecordStore.h"
#include "store/SelectorListItem.h"

namespace {

const char kFatalText[] = "Fatal: The application resources could not be opened";

}  // namespace

// On failure problem receives the text to show and folder is left untouched; folder is set only
// once every store has initialized.
status_t SettleSettingsFolder(BPath* folder, std::string* problem) {
  BPath settings;
  status_t status = find_directory(B_USER_SETTINGS_DIRECTORY, &settings, true);
  if (status == B_OK) status = settings.Append(kSettingsFolderName);
  if (status != B_OK) {
    *problem = TextOf(kTextWindowSettingsProblem);
    return status;
  }

  BPath parent;
  settings.GetParent(&parent);
  BDirectory parentDirectory(parent.Path());
  // If the parent can't be opened, both the read-only check and the creation are skipped, and
  // GDatabase::Initialize decides the outcome.
  if (parentDirectory.InitCheck() == B_OK) {
    BVolume volume;
    BEntry(parent.Path()).GetVolume(&volume);
    // Checked before creating anything, so a read-only volume gets its own message instead of the
    // general fatal one; it also applies when the folder already exists.
    if (volume.InitCheck() == B_OK && volume.IsReadOnly()) {
      *problem =
          std::string("The settings folder ") + settings.Path() + " is on a read-only volume.";
      return B_READ_ONLY_DEVICE;
    }
    if (!parentDirectory.Contains(kSettingsFolderName)) {
      BDirectory made;
      status = parentDirectory.CreateDirectory(kSettingsFolderName, &made);
      if (status != B_OK) {
        *problem = kFatalText;
        return status;
      }
    }
  }

  status = GDatabase::Initialize(settings.Path());
  if (status != B_OK) {
    *problem = TextOf(kTextWindowSettingsProblem);
    return status;
  }
  struct Store {
    GPreferences* store;
    TextId text;
  } stores[] = {{&gWindSettings, kTextWindowSettingsProblem},
                {&gBackupSettings, kTextBackupSettingsProblem},
                {&gDaemonSettings, kTextDaemonSettingsProblem}};
  for (const Store& store : stores) {
    store.store->Init(settings);
    if (store.store->InitCheck() != B_OK) {
      *problem = TextOf(store.text);
      return store.store->InitCheck();
    }
  }
  *folder = settings;
  return B_OK;
}

status_t EnsureDefaultSelector() {
  GDatabase selectors(kSelectorsDatabase);
  status_t status = selectors.Open(GDatabase::kCreate);
  // A damaged database went aside (and was noted); a new one takes its place.
  if (status == B_DATABASE_MOVED_ASIDE) status = selectors.Open(GDatabase::kCreate);
  if (status != B_OK) return status;
  void* data = nullptr;
  long size = 0;
  // An existing record is left as it is, so calling this again doesn't overwrite it; only its
  // presence matters, and the data read is freed at once.
  if (selectors.ReadItem("all files", &data, &size) == B_OK) {
    free(data);
    return selectors.Close();
  }
  SelectorListItem allFiles(strdup("all files"), strdup("name == *"));
  status = StoreRecord(selectors, "all files", allFiles);
  // Closed even when storing failed; the store's error then takes precedence over the close's.
  status_t closed = selectors.Close();
  return status != B_OK ? status : closed;
}
