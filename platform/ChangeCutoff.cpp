#include "platform/ChangeCutoff.h"

bool changed_at_or_after(const struct stat& st, time_t since) {
  if (since == 0) return true;
  // A node changed in the cut-off's own second counts: the seconds are
  // compared, never the parts below them.
  return st.st_mtim.tv_sec >= since || st.st_ctim.tv_sec >= since;
}
