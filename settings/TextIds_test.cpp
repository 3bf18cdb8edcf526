// The names of TextIds.h held against the English table that the build makes
// from settings/languages/en.txt: each name must stand for the entry with its
// English text, and every entry must have exactly one name.
#include "settings/TextIds.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "settings/BuiltInResources.h"
#include "settings/StringTable.h"

namespace {

// One row of kNamedTexts. The rows are brace-initialised by position, so the field order is part
// of the table: {kTextOk, "kTextOk", "OK"} fills id, name and english in turn. The last two fields
// have the same type, so a row that swaps them still compiles and shows up only when the first
// test compares the wrong string.
struct NamedText {
  // Holds the constant itself, not a copied number, so renumbering in TextIds.h reaches both tests
  // without an edit here. It serves as the entry number to look up in the first test and as the
  // index of a counter in the second.
  int32 id;
  // The constant's spelling, repeated as a string because C++ gives a constant no name at run
  // time. It appears only in failure messages, and nothing compares it with id, so a misspelling
  // here fails no test but points the reader of a failure to the wrong constant.
  const char* name;
  // The exact text expected, compared character for character. Placeholders such as %s and %d stay
  // unfilled, and blanks count: the row of kTextDefaultCatalogMissing ends in a space after the
  // question mark. Where a long text is split over two literals the compiler joins them with
  // nothing between, so the space before the break must stay inside the first literal.
  const char* english;
};

// Each name with the English text of en.txt (its escapes read: "\\'" in
// en.txt is a backslash before the apostrophe, "\x20" a space).
constexpr NamedText kNamedTexts[] = {
    {kTextCurrentlyBackingUp, "kTextCurrentlyBackingUp", "Currently backing up:"},
    {kTextNamesPlaceholder, "kTextNamesPlaceholder", "<names>"},
    {kTextBackup, "kTextBackup", "Backup"},
    {kTextAboutCopyright, "kTextAboutCopyright",
     "Tandro Backup 1.1.3 for Linux. Copyright (c) Tandro Software. All rights reserved."},
    {kTextCatalog, "kTextCatalog", "Catalog"},
    {kTextNoneSelected, "kTextNoneSelected", "None selected"},
    {kTextWhen, "kTextWhen", "When"},
    {kTextTimeNotChosen, "kTextTimeNotChosen", "Time not chosen"},
    {kTextOptions, "kTextOptions", "Options"},
    {kTextNoOptionsAvailable, "kTextNoOptionsAvailable", "No options available"},
    {kTextPerformBackupsAutomatically, "kTextPerformBackupsAutomatically",
     "Perform backups automatically"},
    {kTextBackupRunning, "kTextBackupRunning", "Backup Running"},
    {kTextStarting, "kTextStarting", "Starting..."},
    {kTextVolumeMissing, "kTextVolumeMissing", "Volume %s is missing. Are you sure its mounted?"},
    {kTextOk, "kTextOk", "OK"},
    {kTextCancel, "kTextCancel", "Cancel"},
    {kTextCatalogDatabasesError, "kTextCatalogDatabasesError",
     "Error opening internal catalog databases."},
    {kTextVolumeInformationError, "kTextVolumeInformationError",
     "Error loading volume information"},
    {kTextCatalogLoadError, "kTextCatalogLoadError", "Error loading catalog %s."},
    {kTextPause, "kTextPause", "Pause"},
    {kTextResume, "kTextResume", "Resume"},
    {kTextSelectCatalogFirst, "kTextSelectCatalogFirst",
     "You must select a catalog before you can backup!"},
    {kTextPreferencesProblem, "kTextPreferencesProblem",
     "There was a problem initializing preferences. Check that the folder Tandro Backup "
     "Settings in ~/.config (or $XDG_CONFIG_HOME) can be written."},
    {kTextWindowSettingsProblem, "kTextWindowSettingsProblem",
     "There was a problem initializing window settings. Check that the folder Tandro Backup "
     "Settings in ~/.config (or $XDG_CONFIG_HOME) can be written."},
    {kTextBackupSettingsProblem, "kTextBackupSettingsProblem",
     "There was a problem initializing backup settings. Check that the folder Tandro Backup "
     "Settings in ~/.config (or $XDG_CONFIG_HOME) can be written."},
    {kTextDaemonSettingsProblem, "kTextDaemonSettingsProblem",
     "There was a problem initializing daemon settings. Check that the folder Tandro Backup "
     "Settings in ~/.config (or $XDG_CONFIG_HOME) can be written."},
    {kTextImmediate, "kTextImmediate", "Immediate"},
    {kTextAutomate, "kTextAutomate", "Automate"},
    {kTextTools, "kTextTools", "Tools"},
    {kTextSpecial, "kTextSpecial", "Special"},
    {kTextTandroBackup, "kTextTandroBackup", "Tandro Backup"},
    {kTextCatalogs, "kTextCatalogs", "Catalogs"},
    {kTextNew, "kTextNew", "New"},
    {kTextEdit, "kTextEdit", "Edit"},
    {kTextDelete, "kTextDelete", "Delete"},
    {kTextCatalogChooser, "kTextCatalogChooser", "Catalog Chooser"},
    {kTextSelectCatalogOrCancel, "kTextSelectCatalogOrCancel",
     "You must select a catalog or Cancel"},
    {kTextBackupToCatalog, "kTextBackupToCatalog", "Backup files to a Catalog"},
    {kTextRestore, "kTextRestore", "Restore"},
    {kTextRestoreFromCatalog, "kTextRestoreFromCatalog", "Restore files from a Catalog"},
    {kTextCopy, "kTextCopy", "Copy"},
    {kTextCopyVolume, "kTextCopyVolume", "Copy one volume to another"},
    {kTextMedia, "kTextMedia", "Media"},
    {kTextMediaChooser, "kTextMediaChooser", "Media Chooser"},
    {kTextNewCatalog, "kTextNewCatalog", "New Catalog"},
    {kTextMustChooseSelector, "kTextMustChooseSelector", "You must choose a selector"},
    {kTextMustChooseMedia, "kTextMustChooseMedia", "You must choose media to backup to"},
    {kTextMustEnterName, "kTextMustEnterName", "You must enter something as a name"},
    {kTextMustSelectVolume, "kTextMustSelectVolume", "You must select at least one volume"},
    {kTextChooseSelector, "kTextChooseSelector", "Choose a selector to use for the backup"},
    {kTextSelectors, "kTextSelectors", "Selectors"},
    {kTextChooseMedia, "kTextChooseMedia", "Choose the Media to backup to"},
    {kTextChooseVolumes, "kTextChooseVolumes", "Choose the volumes to backup"},
    {kTextName, "kTextName", "Name"},
    {kTextEditCatalog, "kTextEditCatalog", "Edit Catalog"},
    {kTextNewMedia, "kTextNewMedia", "New Media"},
    {kTextMustChooseLocation, "kTextMustChooseLocation", "You must choose a location"},
    {kTextChooseMediaType, "kTextChooseMediaType", "Choose a media type"},
    {kTextFile, "kTextFile", "File"},
    {kTextDevice, "kTextDevice", "Device"},
    {kTextLocation, "kTextLocation", "Location"},
    {kTextDevices, "kTextDevices", "Devices"},
    {kTextEditMedia, "kTextEditMedia", "Edit Media"},
    {kTextNewSelector, "kTextNewSelector", "New Selector"},
    {kTextEditSelector, "kTextEditSelector", "Edit Selector"},
    {kTextMustEnterPredicate, "kTextMustEnterPredicate", "You must enter something as a predicate"},
    {kTextInvalidPredicate, "kTextInvalidPredicate", "You entered an invalid predicate"},
    {kTextEnterPredicate, "kTextEnterPredicate", "Enter a predicate"},
    {kTextSelectorChooser, "kTextSelectorChooser", "Selector Chooser"},
    {kTextCreateCatalog, "kTextCreateCatalog", "Create a new catalog"},
    {kTextDefineCriteria, "kTextDefineCriteria", "Define criteria for selecting files"},
    {kTextCreateMedia, "kTextCreateMedia", "Create a new media"},
    {kTextAbout, "kTextAbout", "About"},
    {kTextDisplayAbout, "kTextDisplayAbout", "Display the about box"},
    {kTextRepair, "kTextRepair", "Repair"},
    {kTextRepairCatalog, "kTextRepairCatalog", "Repair or recreate a Catalog"},
    {kTextVerify, "kTextVerify", "Verify"},
    {kTextVerifyCatalog, "kTextVerifyCatalog", "Verify all files in a Catalog"},
    {kTextRestart, "kTextRestart", "Restart"},
    {kTextRestartDaemon, "kTextRestartDaemon", "Restart or launch the daemon"},
    {kTextEmpty, "kTextEmpty", "Empty"},
    {kTextEmptyDaemonLog, "kTextEmptyDaemonLog", "Empty the daemon log"},
    {kTextTape, "kTextTape", "Tape"},
    {kTextTapeOperations, "kTextTapeOperations", "Tape operations"},
    {kTextVolumeChooser, "kTextVolumeChooser", "Volume Chooser"},
    {kTextChooseTime, "kTextChooseTime", "Choose a time"},
    {kTextSunday, "kTextSunday", "Sunday"},
    {kTextMonday, "kTextMonday", "Monday"},
    {kTextTuesday, "kTextTuesday", "Tuesday"},
    {kTextWednesday, "kTextWednesday", "Wednesday"},
    {kTextThursday, "kTextThursday", "Thursday"},
    {kTextFriday, "kTextFriday", "Friday"},
    {kTextSaturday, "kTextSaturday", "Saturday"},
    {kTextAm, "kTextAm", "AM"},
    {kTextPm, "kTextPm", "PM"},
    {kTextDays, "kTextDays", "days"},
    {kTextChooseDays, "kTextChooseDays", "Choose a day or days"},
    {kTextDefaultCatalogMissing, "kTextDefaultCatalogMissing",
     "The default backup catalog seems to be missing. Are you sure it's been set? "},
    {kTextEventsWriteError, "kTextEventsWriteError",
     "There was a problem writing to the events database"},
    {kTextLoadingFileInformation, "kTextLoadingFileInformation",
     "Loading file information. Please wait."},
    {kTextSelectEventOrCancel, "kTextSelectEventOrCancel",
     "You must select a catalog event or Cancel"},
    {kTextChooseRestoreLocation, "kTextChooseRestoreLocation", "Choose a Restore Location"},
    {kTextRestoreRunning, "kTextRestoreRunning", "Restore Running"},
    {kTextCurrentlyRestoring, "kTextCurrentlyRestoring", "Currently restoring:"},
    {kTextFileChooser, "kTextFileChooser", "File Chooser"},
    {kTextSelectMediaOrCancel, "kTextSelectMediaOrCancel",
     "You must select a media item or Cancel"},
    {kTextUseCompression, "kTextUseCompression", "Use compression if available"},
    {kTextVerifyAfterBackup, "kTextVerifyAfterBackup", "Verify after backup"},
    {kTextCompression, "kTextCompression", "Compression"},
    {kTextNoCompression, "kTextNoCompression", "No Compression"},
    {kTextDontVerify, "kTextDontVerify", "Don't Verify"},
    {kTextCurrentlyVerifying, "kTextCurrentlyVerifying", "Currently verifying"},
    {kTextProcessingInformation, "kTextProcessingInformation",
     "Processing information. Please wait."},
    {kTextVerifyError, "kTextVerifyError", "Error verifying file: %s."},
    {kTextSource, "kTextSource", "Source"},
    {kTextDestination, "kTextDestination", "Destination"},
    {kTextMustChooseVolume, "kTextMustChooseVolume",
     "You must choose a volume from the list or Cancel."},
    {kTextSameVolumes, "kTextSameVolumes", "The source and destination volumes are the same."},
    {kTextChooseSourceAndDestination, "kTextChooseSourceAndDestination",
     "You must choose both a source and destination volume."},
    {kTextVerifyAfterCopy, "kTextVerifyAfterCopy", "Verify after copy"},
    {kTextCurrentlyCopying, "kTextCurrentlyCopying", "Currently copying:"},
    {kTextDuplicateError, "kTextDuplicateError", "Error duplicating item"},
    {kTextDuplicationRunning, "kTextDuplicationRunning", "Duplication Running"},
    {kTextThanks, "kTextThanks",
     "Thanks to everyone who tested Tandro Backup and sent in their reports."},
    {kTextRebuildingDatabases, "kTextRebuildingDatabases", "Rebuilding Databases"},
    {kTextFound, "kTextFound", "Found"},
    {kTextMountDiskSegment, "kTextMountDiskSegment",
     "Please be sure that the disk containing segment %d of the media item is mounted."},
    {kTextYes, "kTextYes", "Yes"},
    {kTextNo, "kTextNo", "No"},
    {kTextCreateSegment, "kTextCreateSegment",
     "Segment %d doesn't seem to be on this device. Create it?"},
    {kTextCreateBackupFile, "kTextCreateBackupFile",
     "Backup file %s doesn't seem to exist. Create it?"},
    {kTextReset, "kTextReset", "Reset"},
    {kTextNoVolumeAtDevice, "kTextNoVolumeAtDevice",
     "Can't find any volumes at device \\'%s\\'. Would you like to try to mount it again?"},
    {kTextMoreSegments, "kTextMoreSegments", "Are there anymore segments in this catalog?"},
    {kTextMediaError, "kTextMediaError", "There was an error with the backup Media item."},
    {kTextDialog, "kTextDialog", "dialog"},
    {kTextPredicate, "kTextPredicate", "Predicate"},
    {kTextSelector, "kTextSelector", "Selector"},
    {kTextVolumes, "kTextVolumes", "Volumes"},
    {kTextBackupEvents, "kTextBackupEvents", "Backup Events"},
    {kTextTimeNotSet, "kTextTimeNotSet", "<time not set>"},
    {kTextNetwork, "kTextNetwork", "Network"},
    {kTextListenPort, "kTextListenPort", "Listen port"},
    {kTextEverything, "kTextEverything", "Everything"},
    {kTextServer, "kTextServer", "Server"},
    {kTextTapeDrives, "kTextTapeDrives", "Tape Drives"},
    {kTextAdd, "kTextAdd", "Add"},
    {kTextRemove, "kTextRemove", "Remove"},
    {kTextFilterDirectories, "kTextFilterDirectories", "Filter Directories"},
    {kTextChooseFilterDirectory, "kTextChooseFilterDirectory", "Choose a Filter Directory"},
    {kTextErase, "kTextErase", "Erase"},
    {kTextRewind, "kTextRewind", "Rewind"},
    {kTextEraseTape, "kTextEraseTape", "Erase tape"},
    {kTextRewindTape, "kTextRewindTape", "Rewind tape"},
    {kTextDrive, "kTextDrive", "Drive"},
    {kTextTapeDriveOpenError, "kTextTapeDriveOpenError", "Error opening tape drive %s"},
    {kTextTapeEraseError, "kTextTapeEraseError", "Error erasing tape"},
    {kTextTapeRewindError, "kTextTapeRewindError", "Error rewinding tape"},
    {kTextBrokenLink, "kTextBrokenLink", "Warning: skipping %s. Its a broken link."},
    {kTextDuplicate, "kTextDuplicate", "Duplicate"},
    {kTextDuplicateRemovableVolume, "kTextDuplicateRemovableVolume",
     "Duplicate a removable volume"},
    {kTextCopyRunning, "kTextCopyRunning", "Copy Running"},
    {kTextInsertSourceDisk, "kTextInsertSourceDisk", "Insert source disk."},
    {kTextInsertDestinationDisk, "kTextInsertDestinationDisk", "Insert destination disk."},
    {kTextDiskOpenError, "kTextDiskOpenError", "Error opening: %s."},
    {kTextReadingSourceDisk, "kTextReadingSourceDisk", "Reading source disk"},
    {kTextWritingDestinationDisk, "kTextWritingDestinationDisk", "Writing destination disk"},
    {kTextChooseWritableDisk, "kTextChooseWritableDisk",
     "You must choose a writable disk for Tandro Backup's settings."},
    {kTextChooseTemporarySettingsLocation, "kTextChooseTemporarySettingsLocation",
     "Choose a temporary location for Tandro Backup's settings"},
    {kTextTapeRetensionError, "kTextTapeRetensionError", "Error retensioning tape"},
    {kTextRetension, "kTextRetension", "Retension"},
    {kTextRetensionTape, "kTextRetensionTape", "Retension tape"},
    {kTextSelect, "kTextSelect", "Select"},
    {kTextFull, "kTextFull", "Full"},
    {kTextIncremental, "kTextIncremental", "Incremental"},
    {kTextMountTapeSegment, "kTextMountTapeSegment",
     "Please be sure that the tape containing segment %d of the media item is mounted."},
    {kTextNonBfsPredicateWarning, "kTextNonBfsPredicateWarning",
     "Warning: You've entered a predicate that will not work with non-BFS Drives. See the "
     "documentation for more information."},
    {kTextNonBfsPredicateSkipped, "kTextNonBfsPredicateSkipped",
     "Skipping \\'%s\\': Trying to use a BFS specific predicate with a non-BFS disk."},
    {kTextPerformFullBackup, "kTextPerformFullBackup", "Perform full backup"},
};

// Looks up each row's number in the English resources and compares what it finds with the row's
// text. This is the test that notices exchanged numbers: if kTextYes and kTextNo swapped values,
// each entry would still have one name and the counting test below would pass, but here "No" would
// turn up where "Yes" is expected. An entry that has no row is not visited here, which is why the
// second test is needed too.
TEST(TextIds, EachNameStandsForTheEntryWithItsEnglishText) {
  // Filled from kBuiltInResources and its size, with no file path involved. It is local to this
  // test, so the lookups below depend on no table loaded elsewhere in the process.
  BResources english;
  // An assertion, because every lookup below depends on this load. When it fails, the test returns
  // at once with this one cause, instead of going on to blame a row for a table that was never
  // loaded.
  ASSERT_EQ(english.SetTo(kBuiltInResources, kBuiltInResourcesSize), B_OK);
  // Whether the test passes does not depend on the order of the rows, so a new row may go anywhere
  // in the table. The order matters only after a missing entry, since the rows behind it are then
  // not reached.
  for (const NamedText& named : kNamedTexts) {
    // An empty optional means there is no such entry, which is a different answer from an entry
    // whose text is an empty string. The resources are passed in explicitly, so it is the English
    // table that is searched.
    std::optional<std::string> text = StringTable::EntryText(english, named.id);
    // Must come before the comparison, because dereferencing an empty optional is undefined
    // behaviour. It ends the whole test at the first missing entry, so later rows stay unchecked
    // in that run. The message gives both name and number, so the constant and the entry can each
    // be found.
    ASSERT_TRUE(text.has_value()) << named.name << " = " << named.id << " is not in en.txt";
    // An expectation and not an assertion, so one run lists every row whose text differs, which
    // helps when a change to the table affects many entries at once. The left side is a
    // std::string, so the characters are compared; two plain char pointers would be compared by
    // address. Case counts as well: "Ok" would not match "OK".
    EXPECT_EQ(*text, named.english)
        << named.name << " = " << named.id << " no longer holds its text in en.txt";
  }
}

// Counts the rows that claim each entry and then requires every count to be one. With a table of
// three entries and rows numbered 0, 2 and 2, the counts end as 1, 0, 2, so entry 1 is reported as
// having no name and entry 2 as having two. The texts play no part here. A new table entry
// therefore needs both a constant and a row in kNamedTexts before this test passes.
TEST(TextIds, EveryEntryHasExactlyOneName) {
  // One counter per entry, indexed by the entry's number and starting at zero, so an entry that no
  // row claims still reads 0 at the end. The parentheses matter: with braces this would be a
  // vector of two elements, kStringTableSize and 0.
  std::vector<int> names(kStringTableSize, 0);
  // This loop only counts. No count can be judged before the last row is in, as a 0 may still
  // become 1 and a 1 may still become 2.
  for (const NamedText& named : kNamedTexts) {
    // Both bounds are asserted before the number is used as an index, because the vector's
    // operator[] checks nothing: -1 would turn into a huge unsigned index and the increment would
    // write outside the vector.
    ASSERT_GE(named.id, 0) << named.name;
    // The bound is exclusive, since numbering starts at 0: in a table of 10 entries, 9 is the last
    // valid number and 10 already fails.
    ASSERT_LT(named.id, kStringTableSize) << named.name << " lies outside the table";
    // A second constant with the same value raises the count to 2, and so does the same row
    // entered twice.
    names[named.id]++;
  }
  // Goes through the table's numbers and not the rows, so a gap in the middle is found as surely
  // as one at the end. Each wrong count is reported without stopping. A count of 0 calls for a
  // constant and its row; a count of 2 or more means looking for the rows that share the number.
  for (int32 id = 0; id < kStringTableSize; id++)
    EXPECT_EQ(names[id], 1) << "entry " << id << " has " << names[id] << " names";
}

}  // namespace
