/*
 * Scans a stream in 1 MiB windows for magic bytes and confirms each hit by parsing what follows
 * it. FindNextBoundary gathers the candidates; HeaderStartsAt reads a whole header block, and
 * RecordStartsAt skips a whole record and then looks at what comes next. These checks move the
 * stream's position, which does not disturb the scan because it reads by explicit offset.
 */
#include "media/BoundarySearch.h"

#include <cstring>
#include <string>
#include <vector>

#include "media/BackupHeader.h"
#include "media/RecordReader.h"
#include "media/StreamFormat.h"
#include "media/StreamIO.h"

namespace {

const size_t kWindowSize = 1 << 20;

struct MagicBytes {
  uint8 header[16];
  uint8 record[16];
};

// Converts the host-order constants once into the bytes found on the medium, so that candidates
// can be compared with memcmp.
MagicBytes StreamOrderMagics() {
  MagicBytes magics;
  StreamUUID header = magicHeader;
  StreamUUID record = fileMagicHeader;
  ByteSwapUUID(&header);
  ByteSwapUUID(&record);
  memcpy(magics.header, &header, 16);
  memcpy(magics.record, &record, 16);
  return magics;
}

off_t StreamSize(BPositionIO* stream) {
  off_t size = 0;
  return stream->GetSize(&size) == B_OK ? size : -1;
}

// A short read near the end of the stream counts as no match.
bool MagicAt(BPositionIO* stream, off_t position, const uint8* magic) {
  uint8 bytes[16];
  return stream->ReadAt(position, bytes, 16) == 16 && memcmp(bytes, magic, 16) == 0;
}

}  // namespace

// swapOnRead is a copy here, so when the header reader clears it the caller's flag is unaffected.
bool HeaderStartsAt(BPositionIO* stream, off_t position, bool swapOnRead) {
  off_t size = StreamSize(stream);
  if (size < 0 || position < 0 || position >= size) return false;
  if (stream->Seek(position, SEEK_SET) != position) return false;
  BackupHeaderInfo info;
  return ReadBackupHeader(stream, size - position, &swapOnRead, &info) == B_OK;
}

bool RecordStartsAt(BPositionIO* stream, off_t position, bool swapOnRead) {
  static const MagicBytes magics = StreamOrderMagics();
  off_t size = StreamSize(stream);
  if (size < 0 || position < 0) return false;
  if (!MagicAt(stream, position, magics.record)) return false;
  // SkipRecord expects the stream just behind the magic.
  if (stream->Seek(position + 16, SEEK_SET) != position + 16) return false;
  RecordReader reader(stream);
  reader.SetSwapOnRead(swapOnRead);
  std::string path;
  if (reader.SkipRecord(&path) != B_OK) return false;
  off_t next = stream->Position();
  if (next == size) return true;
  // Only the magic of a following record is compared, not the record itself; otherwise one check
  // would run through all the records behind it.
  return MagicAt(stream, next, magics.record) || HeaderStartsAt(stream, next, swapOnRead);
}

status_t FindNextBoundary(BPositionIO* stream, off_t from, bool acceptRecords, bool swapOnRead,
                          StreamBoundary* found) {
  static const MagicBytes magics = StreamOrderMagics();
  std::vector<uint8> window(kWindowSize);
  off_t base = from < 0 ? 0 : from;
  for (;;) {
    ssize_t count = stream->ReadAt(base, window.data(), window.size());
    if (count < 0) return static_cast<status_t>(count);
    // Too few bytes for a magic. Once the end is reached, base stands 15 bytes before it, so the
    // next read comes up short and ends the loop here.
    if (count < 16) return B_ENTRY_NOT_FOUND;
    const uint8* bytes = window.data();
    // A full window of 1048576 bytes gives 1048560. The next window then starts 1048561 further on
    // and repeats 15 bytes, so a magic split between windows is found whole in the second.
    size_t last = static_cast<size_t>(count) - 16;  // last offset with 16 bytes after it
    for (size_t offset = 0; offset <= last; offset++) {
      // One memchr serves both magics because they begin with the same byte. If that ever changed,
      // records would be missed.
      const uint8* hit =
          static_cast<const uint8*>(memchr(bytes + offset, magics.header[0], last - offset + 1));
      if (hit == nullptr) break;
      offset = static_cast<size_t>(hit - bytes);
      off_t candidate = base + static_cast<off_t>(offset);
      if (memcmp(hit, magics.header, 16) == 0 && HeaderStartsAt(stream, candidate, swapOnRead)) {
        *found = StreamBoundary{candidate, true};
        return B_OK;
      }
      if (acceptRecords && memcmp(hit, magics.record, 16) == 0 &&
          RecordStartsAt(stream, candidate, swapOnRead)) {
        *found = StreamBoundary{candidate, false};
        return B_OK;
      }
    }
    // Go on with the next window; its start overlaps this one's last 15 bytes.
    base += static_cast<off_t>(last + 1);
  }
}
