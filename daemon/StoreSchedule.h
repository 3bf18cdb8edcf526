// StoreSchedule: the scheduler's view of the "daemon settings" store, the
// keys "When" and "Automatically" as Vesk writes them. Read only.
#pragma once

#include "daemon/DaemonScheduler.h"

class GPreferences;

class StoreSchedule : public DaemonScheduler::ScheduleSource {
 public:
  static constexpr const char* kWhenKey = "When";
  static constexpr const char* kAutomaticallyKey = "Automatically";

  // The store must outlive this object.
  explicit StoreSchedule(GPreferences* store) : store_(store) {}

  status_t GetWhen(int32* when) override;
  status_t GetAutomatically(int32* automatically) override;

 private:
  GPreferences* store_;
};
