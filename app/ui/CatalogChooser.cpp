#include "app/ui/CatalogChooser.h"

#include "app/ui/RecordListView.h"
#include "platform/Message.h"

namespace {

constexpr uint32 kCatalogChosen = 'Ctlg';
constexpr size_t kMaxJoinedLength = 1023;

}  // namespace

CatalogChooser::CatalogChooser(BRect frame, BWindow* target)
    : RecordChooser(frame, "CatalogChooser", kTextCatalogChooser, RecordFamily::kCatalogs, target,
                    true) {}

std::string CatalogChooser::JoinNames(const std::vector<std::string>& names) {
  std::string joined;
  for (const std::string& name : names) {
    size_t length = joined.size() + (joined.empty() ? 0 : 1) + name.size();
    // A name that would not fit whole is left out rather than cut, so that
    // the list never names a catalog that does not exist.
    if (length > kMaxJoinedLength) break;
    if (!joined.empty()) joined += ",";
    joined += name;
  }
  return joined;
}

bool CatalogChooser::Report() {
  std::vector<std::string> names;
  for (int index : list_->SelectedIndexes()) {
    const char* name = RecordFamily::NameOf(list_->RecordAt(index));
    if (name != nullptr) names.push_back(name);
  }
  if (names.empty()) {
    ShowError(kTextSelectCatalogOrCancel);
    return false;
  }
  BMessage message(kCatalogChosen);
  message.AddString("catalog", JoinNames(names).c_str());
  target_.PostMessage(&message);
  return true;
}
