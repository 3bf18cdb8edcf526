/*
 * Reads its key from the store on each call and passes the store's status on.
 */
#include "daemon/StoreSchedule.h"

#include "settings/GPreferences.h"

status_t StoreSchedule::GetWhen(int32* when) { return store_->FindInt32(kWhenKey, *when); }

status_t StoreSchedule::GetAutomatically(int32* automatically) {
  return store_->FindInt32(kAutomaticallyKey, *automatically);
}
