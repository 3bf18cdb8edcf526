/*
 * Takes the pending damage notices, one per database, and raises a stop alert for each; with none
 * pending it shows nothing and returns 0.
 */
#include "app/ui/DamagedDatabaseAlerts.h"

#include <vector>

#include "app/kit/Alert.h"
#include "settings/StringTable.h"
#include "store/DamageNotice.h"

int32 AlertDamagedDatabases() {
  std::vector<DamageNotice> notices = DamageNotice::TakeOnePerDatabase();
  for (const DamageNotice& notice : notices) {
    (new BAlert("Error", notice.Text().c_str(), LoadString(kTextOk), nullptr, nullptr,
                B_WIDTH_AS_USUAL, B_STOP_ALERT))
        ->Go();
  }
  return int32(notices.size());
}
