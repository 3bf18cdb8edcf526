/*
 * Collects notices in one locked list and hands them over by emptying it, so each reaches a single
 * taker. Merging and wording then work on the taker's own copies, outside the lock.
 */
#include "store/DamageNotice.h"

#include <algorithm>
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
  // Swapping under the lock leaves no moment when a new notice could be lost between copying and
  // clearing.
  taken.swap(gNotices);
  return taken;
}

std::vector<DamageNotice> DamageNotice::TakeOnePerDatabase() {
  std::vector<DamageNotice> each;
  for (DamageNotice& notice : TakeAll()) {
    // For example, (a, ""), (b, "b1"), (a, "a1") becomes (a, "a1"), (b, "b1"); the first non-empty
    // movedAs stays.
    auto same = std::find_if(each.begin(), each.end(),
                             [&](const DamageNotice& told) { return told.name == notice.name; });
    if (same == each.end())
      each.push_back(std::move(notice));
    else if (same->movedAs.empty())
      same->movedAs = std::move(notice.movedAs);
  }
  return each;
}

std::string DamageNotice::Text() const {
  std::string text = "The database \"" + name + "\" is damaged";
  if (!movedAs.empty()) text += " and was moved aside as \"" + movedAs + "\"";
  text +=
      "; nothing was written to it. Rebuilding the catalog databases from the backup "
      "medium (veskctl rebuild, or Repair in Vesk's Tools tab) brings its records back.";
  return text;
}
