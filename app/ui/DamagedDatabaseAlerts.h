// DamagedDatabaseAlerts: the windows' way of telling the user about the
// databases the item store found damaged (and moved aside): one "Error"
// alert each, naming the database, where it went, and the rebuild that
// brings its records back.
#pragma once

#include "platform/SupportDefs.h"

// Shows the alerts for every damaged database noted since the last call
// (DamageNotice::TakeOnePerDatabase), one per database. Returns how many.
int32 AlertDamagedDatabases();
