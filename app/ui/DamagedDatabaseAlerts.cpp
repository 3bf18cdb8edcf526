#include "app/ui/DamagedDatabaseAlerts.h"

#include <algorithm>
#include <string>
#include <vector>

#include "app/StringTable.h"
#include "app/kit/Alert.h"
#include "store/DamageNotice.h"

int32 AlertDamagedDatabases() {
  std::vector<std::string> told;
  for (const DamageNotice& notice : DamageNotice::TakeAll()) {
    if (std::find(told.begin(), told.end(), notice.name) != told.end()) continue;
    told.push_back(notice.name);
    (new BAlert("Error", notice.Text().c_str(), LoadString(14), nullptr, nullptr,
                B_WIDTH_AS_USUAL, B_STOP_ALERT))
        ->Go();
  }
  return int32(told.size());
}
