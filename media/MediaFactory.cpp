/*
 * Picks the class of medium from the item's type and passes on its location and startFresh flag.
 */
#include "media/MediaFactory.h"

#include "media/DeviceBacker.h"
#include "media/FileBacker.h"
#include "media/TapeBacker.h"
#include "store/GMedia.h"

Backer* MakeBacker(const GMedia* media, status_t* status) {
  Backer* backer = nullptr;
  status_t result = B_OK;
  // A null item becomes -1 here, so media->type is not read through a null pointer.
  switch (media == nullptr ? -1 : media->type) {
    case -1:
      result = B_BAD_VALUE;
      break;
    case GMedia::kFileMedia:
      backer = new FileBacker(media->location, media->startFresh);
      break;
    case GMedia::kRemovableMedia:
      backer = new DeviceBacker(media->location, media->startFresh);
      break;
    case GMedia::kTapeMedia: {
      TapeBacker* tape = new TapeBacker(media->location, media->startFresh);
      // Only the tape class takes lastBlock, so it is set before the pointer narrows to Backer.
      tape->lastBlock = media->lastBlock;
      backer = tape;
      break;
    }
    case GMedia::kNetworkMedia:
      result = B_UNSUPPORTED;
      break;
    default:
      result = B_BAD_TYPE;
      break;
  }
  if (backer != nullptr) backer->mediaNumber = media->mediaNumber;
  if (status != nullptr) *status = result;
  return backer;
}
