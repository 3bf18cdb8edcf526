// Small helpers for moving exact byte counts and little-endian integers
// through BDataIO, shared by the stream readers and writers.
#pragma once

#include "platform/DataIO.h"

// Reads exactly `length` bytes: B_OK, the read's failing status, or B_ERROR
// when the stream ends first.
status_t ReadExactly(BDataIO* stream, void* buffer, size_t length);

// Reads until `length` bytes came or the stream ends: the count, or a
// negative status.
ssize_t ReadUpTo(BDataIO* stream, void* buffer, size_t length);

// Writes all `length` bytes: B_OK or the failing status (B_IO_ERROR when a
// write moves nothing).
status_t WriteExactly(BDataIO* stream, const void* buffer, size_t length);

status_t ReadInt32(BDataIO* stream, int32* value);
status_t ReadUInt32(BDataIO* stream, uint32* value);
status_t WriteInt32(BDataIO* stream, int32 value);
status_t WriteUInt32(BDataIO* stream, uint32 value);
