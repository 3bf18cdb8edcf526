// TapeOperations: the maintenance requests on a tape drive that the tape
// operations window and veskctl send: rewind, erase (rewind, then a long
// erase of the whole tape) and retension. Each opens the drive, issues its
// requests and closes it again; the report says which step failed and how.
// A request may block until the drive is done (an erase takes minutes).
#pragma once

#include <string>

#include "platform/SupportDefs.h"

struct TapeOpReport {
  status_t open = B_OK;  // opening the drive (nothing else is tried then)
  status_t rewind = B_OK;
  status_t erase = B_OK;
  status_t retension = B_OK;

  // The first step that failed, else B_OK.
  status_t First() const;
};

class TapeOperations {
 public:
  // Opens read-write; rewinds.
  static TapeOpReport Rewind(const std::string& device);
  // Opens read-write; rewinds (a failure there does not stop it); erases.
  static TapeOpReport Erase(const std::string& device);
  // Opens read-only; retensions.
  static TapeOpReport Retension(const std::string& device);
};
