// Veskctl: the commands of veskctl on the records and jobs of the settings
// folder that Vesk uses. Listings go to the standard output, one name a
// line; alerts and the progress line go through the console host.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "jobs/ConsoleHost.h"
#include "platform/Path.h"
#include "veskctl/CommandLine.h"

class BArchivable;
class BVolume;

class BackupJob;

class Veskctl {
 public:
  // out receives the listings; console says how alerts and questions go.
  Veskctl(FILE* out, const ConsoleOptions& console);

  // Settles the settings folder and runs the command; an exit status.
  int Run(const CommandLine& line);

 private:
  int AddSelector(const CommandLine& line);
  int AddMedia(const CommandLine& line);
  int AddCatalog(const CommandLine& line);
  int ListKeys(const char* database, bool nullSeparated);
  int ListKeysAsJson(const char* database);
  int SetDefault(const CommandLine& line);
  int Backup(const CommandLine& line);
  // backup --dry-run: the paths a run would take, one per line.
  int DryRun(const CommandLine& line);
  // Asks before a full run starts media with earlier backups fresh.
  bool MayStartFresh(const CommandLine& line, std::string* refusal);
  int Events(const CommandLine& line);
  // The catalog's events with their facts, oldest first, numbered from 1.
  struct EventFacts;
  std::vector<EventFacts> ListEvents(const std::string& catalog, status_t* status);
  int PrintEventFacts(const std::vector<EventFacts>& events, bool json);
  // EVENT as given: a file-list name, "latest" or a number; the name.
  std::string ResolveEvent(const std::string& catalog, const std::string& event);
  int PrintSummaries(const BackupJob& job, bool json);
  int PrintText(const std::string& text);
  int Files(const CommandLine& line);
  int Restore(const CommandLine& line);
  int Rebuild(const CommandLine& line);
  int Check(const CommandLine& line);
  int Copy(const CommandLine& line);
  int RunCommand(const CommandLine& line);
  // Says which databases the store found damaged (and where they went) that
  // the command did not tell itself; exit 1 when there were any.
  int TellDamagedDatabases(int exitStatus);
  // The tape commands (VeskctlTape.cpp).
  int ListTapeDrives(const CommandLine& line);
  int RunTapeOperation(const CommandLine& line);
  int LoadTape(const CommandLine& line);
  // The drive named, or else the first published one; "" (with the failure
  // said) when there is none.
  std::string ChosenDrive(const std::string& named);
  int Duplicate(const CommandLine& line);

  // An alert titled "Error" with one OK button; returns kExitFailure.
  int Fail(const std::string& text);
  // Stores the record under name in the database (created when missing).
  // A name that is taken is refused, and nothing written, unless replace.
  int StoreNamed(const char* database, const char* kind, const std::string& name,
                 const BArchivable& record, bool replace);
  // Writes the names, escaped one a line or raw and NUL-ended, and checks
  // that the output took them.
  int PrintNames(const std::vector<std::string>& names, bool nullSeparated);
  // Flushes the listings; a failed write is reported as a failure.
  int FinishOutput();
  bool CatalogExists(const char* name);
  // The event's record when the catalog has an event of that name.
  bool FindEvent(const char* catalog, const char* event, struct GBackupEvent* record);
  int ExitFor(int outcome, int itemErrors) const;
  // Repairs the catalog's events whose runs did not finish, saying so for
  // each one; false when one of them could not be repaired.
  bool RepairUnfinished(const std::string& catalog);
  // The mounted volume whose mount point is mountPoint; false when none is.
  bool FindVolume(const std::string& mountPoint, BVolume* volume);
  std::string NotAMountPoint(const std::string& mountPoint);

  FILE* out_;
  ConsoleOptions console_;
  BPath settingsFolder_;  // once settled
};
