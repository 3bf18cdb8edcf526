// The names of a catalog's own databases in the settings folder, its events
// The names of a catalog's own databases in the settings folder, its events
// database "<catalog> events.db", one file list per run
// "<catalog> <month>-<day>-<year>:<hour>:<mm>:<ss>.db" and the marks of its
// unfinished runs "<catalog> unfinished.db", and their removal; and the name
// of the catalog's lock file "<catalog> lock".
#pragma once

#include "platform/SupportDefs.h"

// Longest name a database file can have (a file name, without its NUL).
inline constexpr size_t kMaxDatabaseNameLength = 255;

// Writes "<catalog> events.db" into buffer (room for 256 bytes). B_BAD_VALUE
// for a null catalog or one containing "/", B_NAME_TOO_LONG when the name
// would not fit a file name; buffer then holds "".
status_t MakeEventsName(char* buffer, const char* catalog);
// Writes "<catalog> lock", the file whose lock a run of the catalog holds
// (never a database: no ".db"; never removed). Same refusals as
// MakeEventsName.
status_t MakeLockName(char* buffer, const char* catalog);
// Writes the run's file-list name from its start time in local time, e.g.
// "Home 3-7-2000:14:05:09.db". Same refusals as MakeEventsName.
status_t MakeFilesName(char* buffer, const char* catalog, long time);

// Writes "<catalog> unfinished.db", the marks of the catalog's runs that have
// not finished. Same refusals as MakeEventsName.
status_t MakeUnfinishedName(char* buffer, const char* catalog);

// Whether a catalog may carry this name: not null, no "/", and both its
// events database name and the file-list name of any run up to the year
// 9999 fit a file name.
status_t CheckCatalogName(const char* catalog);

// Removes the catalog's events database, every file list of its runs and the
// marks of its unfinished runs and the facts of its runs ("C runs.db") from the database root
// (nothing when no root is set). Other catalogs' databases
// ("Home Office events.db" beside "Home") and every other file stay. Always 0.
status_t DeleteOldDBs(const char* catalog);
// The same, but the file list named keep (this run's) stays.
status_t DeleteOldDBs(const char* catalog, const char* keep);
// The events database a full run that starts its medium fresh writes until
// it has finished: "<catalog> events.db.fresh". It then replaces the
// catalog's events database.
status_t MakeFreshEventsName(char* name, const char* catalog);

// Whether name is catalog + " " + a time stamp as MakeFilesName writes it + ".db".
bool IsFileListNameOf(const char* name, const char* catalog);
