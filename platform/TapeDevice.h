// A tape drive as a program opens it: a path below "<device root>/tape/"
// is a socket that Tandrotape serves, and open, read, write, control and
// close are requests on one connection to it (docs/tape-protocol.md). The
// drive stays open while the connection lives; closing the object, or the
// program's end, frees it for the next opener.
// Threads: one thread at a time; a request waits for its reply on the
// connection.
#pragma once

#include <string>

#include "platform/SupportDefs.h"

class TapeDevice {
 public:
  TapeDevice() = default;
  ~TapeDevice();
  TapeDevice(const TapeDevice&) = delete;
  TapeDevice& operator=(const TapeDevice&) = delete;

  // True for a path below <device root>/tape/.
  static bool IsTapeDevicePath(const char* path);

  // flags: O_RDONLY, O_WRONLY or O_RDWR (other bits are ignored by the
  // driver). The driver's open result: B_BUSY, B_READ_ONLY_DEVICE ...;
  // B_ENTRY_NOT_FOUND when no driver serves the path.
  status_t Open(const char* path, uint32 flags);
  bool IsOpen() const { return fd_ >= 0; }
  status_t Close();

  // *length in bytes on the way in and out; at most kMaxTapeTransfer.
  status_t Read(void* buffer, size_t* length);
  status_t Write(const void* buffer, size_t* length);
  // argument: the code's argument (see platform/Drivers.h); length: its
  // size, at least what the code needs.
  status_t Control(uint32 code, void* argument, size_t length);

  // Loads another image into a simulated drive (a tape change). flags:
  // kTapeLoadProtect or kTapeLoadUnprotect to set the cartridge's tab.
  // Needs no open drive: the path's drive is reached on a connection of its own.
  static status_t LoadTape(const char* path, const char* imageName, uint32 flags);

 private:
  status_t Exchange(uint16 op, uint32 argument, const void* payload, size_t size,
                    struct tape_reply* reply);

  int fd_ = -1;
};
