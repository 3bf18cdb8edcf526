/*
 * Turns a question about a medium into a text and a row of buttons, and passes it to the host's
 * AskToChangeMedium, whose answer is returned unchanged. The piece number matters only to the two
 * mount-segment questions and the device only to kMountAgain.
 */
#include "jobs/JobHost.h"

#include <cstring>

#include "jobs/JobText.h"

namespace {

// Puts `value` in place of the first `marker` of format.
std::string Fill(const std::string& format, const char* marker, const std::string& value) {
  std::string text = format;
  // Plain text replacement, not printf: a value that contains the marker is not filled again, and
  // a format without it comes back unchanged.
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
      // Pieces count from 0, so piece 0 is shown as 1. The filled text is a temporary that lives
      // only until the call returns.
      return AskToChangeMedium(title, FillNumber(TextOf(kTextMountTapeSegment), piece + 1).c_str(),
                               {TextOf(kTextOk), TextOf(kTextCancel)});
    case MediumQuestion::kMoreSegments:
      return AskToChangeMedium(title, TextOf(kTextMoreSegments).c_str(),
                               {TextOf(kTextYes), TextOf(kTextNo)});
    case MediumQuestion::kMountDisk:
      return AskToChangeMedium(title, FillNumber(TextOf(kTextMountDiskSegment), piece + 1).c_str(),
                               {TextOf(kTextOk)});
    // No stands before Yes here, while kMoreSegments has Yes first, so the same button position
    // means opposite answers.
    case MediumQuestion::kMountAgain:
      // The text keeps the backslashes the original stores before its quotes.
      return AskToChangeMedium(
          title, Fill(TextOf(kTextNoVolumeAtDevice), "%s", device != nullptr ? device : "").c_str(),
          {TextOf(kTextNo), TextOf(kTextYes)});
    case MediumQuestion::kSourceDisk:
      return AskToChangeMedium(title, TextOf(kTextInsertSourceDisk).c_str(), {TextOf(kTextOk)});
    case MediumQuestion::kDestinationDisk:
      return AskToChangeMedium(title, TextOf(kTextInsertDestinationDisk).c_str(),
                               {TextOf(kTextOk)});
  }
  return -1;
}
