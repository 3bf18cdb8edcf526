/*
 * Builds each log line in a local buffer and hands it, under one lock, to the sink that is set or
 * else to standard error and the system log. Because the lock is held during the call, a sink must
 * not log or change the sink itself.
 */
#include "driver/dbg.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "platform/SystemLog.h"

std::atomic<int32> dbg_on{1};

namespace {

std::mutex gSinkLock;
dbg_sink gSink;

void StandardSink(const char* line) {
  fputs(line, stderr);
  fflush(stderr);
  write_system_log(line);
}

}  // namespace

void set_dbg_sink(dbg_sink sink) {
  std::lock_guard<std::mutex> hold(gSinkLock);
  gSink = std::move(sink);
}

void dbg_printf(const char* format, ...) {
  if (!dbg_on) return;
  static const char kPrefix[] = "TandroTape: ";
  char line[kMaxLogLine + 1];
  size_t prefixLength = sizeof(kPrefix) - 1;
  memcpy(line, kPrefix, prefixLength);
  // Room for the text and the newline within the 255 characters.
  size_t room = kMaxLogLine - prefixLength;
  va_list arguments;
  va_start(arguments, format);
  int written = vsnprintf(line + prefixLength, room, format, arguments);
  va_end(arguments);
  // vsnprintf gives the untruncated length, so it is capped: 12 of prefix, 242 of text and the
  // newline make 255.
  size_t textLength = written < 0 ? 0 : std::min<size_t>((size_t)written, room - 1);
  line[prefixLength + textLength] = '\n';
  line[prefixLength + textLength + 1] = '\0';
  std::lock_guard<std::mutex> hold(gSinkLock);
  if (gSink)
    gSink(line);
  else
    StandardSink(line);
}
