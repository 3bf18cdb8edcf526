#include "jobs/JobHost.h"

#include "jobs/JobText.h"

namespace {

// The piece's number as the user counts (from 1) in place of "%d".
std::string FillNumber(const std::string& format, uint32 number) {
  std::string text = format;
  size_t at = text.find("%d");
  if (at != std::string::npos) text.replace(at, 2, std::to_string(number));
  return text;
}

}  // namespace

int32 JobHost::AskMedium(MediumQuestion question, uint32 piece) {
  if (question == MediumQuestion::kMountTape) {
    return Alert("Error", FillNumber(TextOf(175), piece + 1).c_str(), {TextOf(14), TextOf(15)},
                 AlertIcon::kWarning);
  }
  return Alert("Error", TextOf(133).c_str(), {TextOf(127), TextOf(128)}, AlertIcon::kWarning);
}
