// The job message that starts a BackupJob, as Vesk's windows, the scheduler
// daemon and veskctl build it and the job reads it: its code, its fields and
// the reply with which Vesk accepts a job sent by another program. The one
// place these are defined; every sender and reader includes this header.
#pragma once

#include "platform/SupportDefs.h"

// The job message: back up the catalogs it names, else the default catalog.
constexpr uint32 kBackupJobMessage = 'bBkn';
// Vesk's reply to a job message from another program: the job has started.
constexpr uint32 kBackupJobAccepted = '  OK';

// String: the names of the catalogs to run, joined by commas (empty pieces
// are dropped, spaces kept). Absent: the default catalog of the backup
// settings.
constexpr const char kBackupJobCatalogField[] = "catalog";
// Bool: true for a full run, false or absent for an incremental one.
constexpr const char kBackupJobResetField[] = "reset";
