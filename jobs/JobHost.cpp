#include "jobs/JobHost.h"

#include <cstring>

#include "jobs/JobText.h"

namespace {

// Puts `value` in place of the first `marker` of format.
std::string Fill(const std::string& format, const char* marker, const std::string& value) {
  std::string text = format;
  size_t at = text.find(marker);
  if (at != std::string::npos) text.replace(at, strlen(marker), value);
  return text;
}

// The piece's number as the user counts (from 1) in place of "%d".
std::string FillNumber(const std::string& format, uint32 number) {
  return Fill(format, "%d", std::to_string(number));
}

}  // namespace

int32 JobHost::AskMedium(MediumQuestion question, uint32 piece, const char* device) {
  const char* title = "Error";
  switch (question) {
    case MediumQuestion::kMountTape:
      return AskToChangeMedium(title, FillNumber(TextOf(175), piece + 1).c_str(),
                               {TextOf(14), TextOf(15)});
    case MediumQuestion::kMoreSegments:
      return AskToChangeMedium(title, TextOf(133).c_str(), {TextOf(127), TextOf(128)});
    case MediumQuestion::kMountDisk:
      return AskToChangeMedium(title, FillNumber(TextOf(126), piece + 1).c_str(), {TextOf(14)});
    case MediumQuestion::kMountAgain:
      // The text keeps the backslashes the original stores before its quotes.
      return AskToChangeMedium(title,
                               Fill(TextOf(132), "%s", device != nullptr ? device : "").c_str(),
                               {TextOf(128), TextOf(127)});
    case MediumQuestion::kSourceDisk:
      return AskToChangeMedium(title, TextOf(162).c_str(), {TextOf(14)});
    case MediumQuestion::kDestinationDisk:
      return AskToChangeMedium(title, TextOf(163).c_str(), {TextOf(14)});
  }
  return -1;
}
