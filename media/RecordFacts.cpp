/*
 * Copies out the kind, size and time of the record at one offset, once the seek, the magic check
 * and the backer's own parse of the record's start have each succeeded.
 */
#include "media/RecordFacts.h"

#include "media/FileBacker.h"
#include "media/GFileInfo.h"
#include "media/StreamFormat.h"

status_t ReadRecordFacts(FileBacker* backer, off_t offset, RecordFacts* facts) {
  off_t sought = backer->Seek(offset, SEEK_SET);
  if (sought != offset) return sought < 0 ? static_cast<status_t>(sought) : B_ERROR;
  StreamUUID magic;
  ssize_t read = backer->Read(&magic, sizeof(magic));
  if (read < 0) return static_cast<status_t>(read);
  if (read != static_cast<ssize_t>(sizeof(magic))) return B_BAD_DATA;
  UnByteSwapUUID(&magic);
  if (!SameUUID(magic, fileMagicHeader)) return B_BAD_DATA;
  GFileInfo info;
  status_t status = backer->ReadRecordStart(&info);
  if (status != B_OK) return status;
  // No field is set earlier, so a failed call leaves *facts untouched.
  facts->mode = info.mode;
  facts->size = info.size;
  facts->mtime = info.mtime;
  return B_OK;
}
