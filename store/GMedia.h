// GMedia: a media item, what a backup is written to (a backup file, a
// removable device, a tape drive) and where the next backup starts on it.
// Stored in "media.db" under its name.
#pragma once

#include "platform/Archivable.h"
#include "platform/Path.h"
#include "platform/SupportDefs.h"

class BMessage;

class GMedia : public BArchivable {
 public:
  // Media types, the values of "type".
  static constexpr int32 kTapeMedia = 1;
  static constexpr int32 kRemovableMedia = 2;
  static constexpr int32 kFileMedia = 3;
  static constexpr int32 kNetworkMedia = 5;

  // Takes over name (malloc'd), copies location.
  GMedia(char* name, BPath& location, long type);
  // "start fresh" set forces lastBlock to 0 whatever the archive holds.
  explicit GMedia(BMessage* archive);
  ~GMedia() override;

  static BArchivable* Instantiate(BMessage* archive);
  status_t Archive(BMessage* into, bool deep = true) const override;

  // The medium for a media item is made by MakeBacker (media/MediaFactory.h).

  char* name = nullptr;        // owned
  char* serverName = nullptr;  // owned; network media only
  char* userName = nullptr;    // owned; network media only
  BPath location;              // every type but network
  int32 type = 0;
  uint32 mediaNumber = 0;  // segment or tape on which the next backup continues
  bool startFresh = true;  // the next backup starts the medium from its beginning
  uint32 lastBlock = 0;    // tape media: where recorded data ends

 private:
  GMedia(const GMedia&) = delete;
  GMedia& operator=(const GMedia&) = delete;
};
