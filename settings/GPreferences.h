// GPreferences: a small persistent key/value store. A store is one empty
// file in the settings folder; each setting is one typed attribute of that
// file named by its key (integers 'LONG', rectangles 'RECT', strings 'CSTR';
// docs/settings-format.md). Every read and write goes straight to the
// attribute: nothing is cached. Vesk and VeskDaemon share the stores, and a
// store can watch its file so that a change made by either program is seen.
//
// Every call answers the store's status unchanged while it is not B_OK:
// B_NO_INIT before Init, the error of a failed Init afterwards.
// Threads: Init and MonitorForChanges on one thread at start-up; then any
// thread may read and write (each call is one attribute call on the file,
// nothing is cached or locked), and the callback comes on the store's looper
// thread.
#pragma once

#include <string>

#include "platform/Path.h"
#include "platform/Rect.h"
#include "platform/SupportDefs.h"

class BFile;
class GPrefernecesLooper;

class GPreferences {
 public:
  explicit GPreferences(const std::string& name);
  virtual ~GPreferences();
  GPreferences(const GPreferences&) = delete;
  GPreferences& operator=(const GPreferences&) = delete;

  // Binds the store to the file named after it in folder, created empty if
  // missing. Rebinding stops any watching of the earlier file.
  status_t Init(BPath& folder);

  // B_OK when the attribute holds exactly 4 (16) bytes. A missing key gives
  // the not-found error, a shorter value its byte count, a longer one
  // B_BAD_DATA; the output is left untouched unless B_OK.
  status_t FindInt32(const char* key, int32& value);
  status_t FindRect(const char* key, BRect& rect);
  // Copies at most length bytes, the terminating zero included, so the text
  // is always terminated inside the buffer and longer text is cut.
  status_t FindString(const char* key, char* buffer, int32 length);
  status_t FindString(const char* key, std::string& string);

  // -1 when the write did not take the whole value, else B_OK.
  status_t AddInt32(const char* key, int32 value);
  status_t AddRect(const char* key, BRect rect);
  // -1 for a null text, before anything else.
  status_t AddString(const char* key, const char* text);
  status_t AddString(const char* key, const std::string& string);

  // Remove the attribute; the three are one operation under three names.
  status_t RemoveInt32(const char* key);
  status_t RemoveRect(const char* key);
  status_t RemoveString(const char* key);

  // Calls callback(cookie) on a looper thread of the store's own, once for
  // each key that any program adds, changes or removes, until the store is
  // destroyed or rebound. -1 for a null callback.
  status_t MonitorForChanges(void (*callback)(void*), void* cookie);

  status_t InitCheck() const { return status_; }
  const std::string& Name() const { return name_; }
  const BPath& StorePath() const { return path_; }

 private:
  status_t Check(const char* key) const;
  status_t ReadExact(const char* key, void* buffer, size_t size);
  status_t WriteExact(const char* key, type_code type, const void* buffer, size_t size);
  status_t Remove(const char* key);
  void StopMonitoring();

  std::string name_;
  BPath path_;
  BFile* file_;
  status_t status_;
  GPrefernecesLooper* looper_;
};

// The stores of the programs, bound to the settings folder at start-up.
extern GPreferences gWindSettings;    // "window settings": window frames
extern GPreferences gBackupSettings;  // "backup settings": the default catalog
extern GPreferences gDaemonSettings;  // "daemon settings": the schedule
