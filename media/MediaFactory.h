// MediaFactory: turns a media item into the medium that writes and reads
// its backup stream. It lives with the media so that the records of the
// store never need to know the stream.
#pragma once

#include "platform/SupportDefs.h"

class Backer;
class GMedia;

// The medium for the media item, which the caller owns; its mediaNumber is
// the item's. Null when none can be made; status (when given) then says
// why: B_UNSUPPORTED for network media; B_BAD_TYPE for an unknown type; B_BAD_VALUE without an
// item.
Backer* MakeBacker(const GMedia* media, status_t* status = nullptr);
