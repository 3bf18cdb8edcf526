#include "store/DamageNotice.h"

#include <mutex>

namespace {

std::mutex gNoticeLock;
std::vector<DamageNotice> gNotices;

}  // namespace

void DamageNotice::Note(const std::string& name, const std::string& movedAs) {
  std::lock_guard<std::mutex> hold(gNoticeLock);
  gNotices.push_back({name, movedAs});
}

std::vector<DamageNotice> DamageNotice::TakeAll() {
  std::lock_guard<std::mutex> hold(gNoticeLock);
  std::vector<DamageNotice> taken;
  taken.swap(gNotices);
  return taken;
}

std::string DamageNotice::Text() const {
  std::string text = "The database \"" + name + "\" is damaged";
  if (!movedAs.empty())
    text += " and was moved aside as \"" + movedAs + "\"";
  text += "; nothing was written to it. Rebuilding the catalog databases from the backup "
          "medium (veskctl rebuild, or Repair in Vesk's Tools tab) brings its records back.";
  return text;
}
