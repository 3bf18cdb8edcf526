// BMessage: a what code and named fields, each holding one or more typed
// values in order. Messages travel between loopers, are archived into by
// objects (BArchivable) and are flattened into bytes for the databases; the
// byte form is described in docs/formats.md.
// Threads: not shared; a message belongs to one thread at a time (posting it
// hands it over).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/EntryRef.h"
#include "platform/Rect.h"
#include "platform/SupportDefs.h"
#include "platform/TypeConstants.h"

class BDataIO;
class MessageReplyTarget;

class BMessage {
 public:
  BMessage();
  explicit BMessage(uint32 what);
  BMessage(const BMessage& other);
  BMessage& operator=(const BMessage& other);
  BMessage(BMessage&& other) noexcept;
  BMessage& operator=(BMessage&& other) noexcept;
  ~BMessage();

  uint32 what = 0;

  // Fields: enumeration in insertion order.
  // GetInfo(type, index, ...) names the index-th field of that type
  // (B_ANY_TYPE: of any type). B_BAD_TYPE when no field has the type,
  // B_BAD_INDEX when index is past the last one.
  status_t GetInfo(type_code typeRequested, int32 index, const char** nameFound,
                   type_code* typeFound, int32* countFound = nullptr) const;
  status_t GetInfo(type_code typeRequested, int32 index, char** nameFound, type_code* typeFound,
                   int32* countFound = nullptr) const;
  status_t GetInfo(const char* name, type_code* typeFound, int32* countFound = nullptr) const;
  status_t GetInfo(const char* name, type_code* typeFound, bool* fixedSize) const;
  int32 CountNames(type_code type) const;
  bool IsEmpty() const;
  status_t MakeEmpty();
  status_t Rename(const char* oldName, const char* newName);
  // Prints the message and its fields to standard output, for debugging.
  void PrintToStream() const;

  // Adding a value to an existing name requires the same type (else
  // B_BAD_TYPE); values keep the order in which they were added.
  status_t AddString(const char* name, const char* string);
  status_t AddString(const char* name, const std::string& string);
  status_t AddInt8(const char* name, int8 value);
  status_t AddInt16(const char* name, int16 value);
  status_t AddInt32(const char* name, int32 value);
  status_t AddInt64(const char* name, int64 value);
  status_t AddBool(const char* name, bool value);
  status_t AddFloat(const char* name, float value);
  status_t AddDouble(const char* name, double value);
  status_t AddRect(const char* name, BRect rect);
  status_t AddPoint(const char* name, BPoint point);
  status_t AddRef(const char* name, const entry_ref* ref);
  status_t AddMessage(const char* name, const BMessage* message);
  // A pointer is meaningful only inside this process: it is never flattened.
  status_t AddPointer(const char* name, const void* pointer);
  // Raw data of any type. A fixed-size field requires every value to have the
  // size of its first one (else B_BAD_VALUE). Data of a built-in type must
  // have that type's form (a B_STRING_TYPE value ends with its NUL, a
  // B_INT32_TYPE value has 4 bytes, a B_MESSAGE_TYPE value is a flattened
  // message...), else B_BAD_VALUE.
  status_t AddData(const char* name, type_code type, const void* data, ssize_t numBytes,
                   bool isFixedSize = true, int32 count = 1);

  // Find: B_NAME_NOT_FOUND for a missing name, B_BAD_TYPE for a name of
  // another type, B_BAD_INDEX for an index past the last value.
  // The const char* of FindString and the data of FindData stay valid until
  // the message is changed or destroyed.
  status_t FindString(const char* name, const char** string) const;
  status_t FindString(const char* name, int32 index, const char** string) const;
  status_t FindString(const char* name, std::string* string) const;
  status_t FindString(const char* name, int32 index, std::string* string) const;
  status_t FindInt8(const char* name, int8* value) const;
  status_t FindInt8(const char* name, int32 index, int8* value) const;
  status_t FindInt16(const char* name, int16* value) const;
  status_t FindInt16(const char* name, int32 index, int16* value) const;
  status_t FindInt32(const char* name, int32* value) const;
  status_t FindInt32(const char* name, int32 index, int32* value) const;
  status_t FindInt64(const char* name, int64* value) const;
  status_t FindInt64(const char* name, int32 index, int64* value) const;
  status_t FindBool(const char* name, bool* value) const;
  status_t FindBool(const char* name, int32 index, bool* value) const;
  status_t FindFloat(const char* name, float* value) const;
  status_t FindFloat(const char* name, int32 index, float* value) const;
  status_t FindDouble(const char* name, double* value) const;
  status_t FindDouble(const char* name, int32 index, double* value) const;
  status_t FindRect(const char* name, BRect* rect) const;
  status_t FindRect(const char* name, int32 index, BRect* rect) const;
  status_t FindPoint(const char* name, BPoint* point) const;
  status_t FindPoint(const char* name, int32 index, BPoint* point) const;
  status_t FindRef(const char* name, entry_ref* ref) const;
  status_t FindRef(const char* name, int32 index, entry_ref* ref) const;
  status_t FindMessage(const char* name, BMessage* message) const;
  status_t FindMessage(const char* name, int32 index, BMessage* message) const;
  status_t FindPointer(const char* name, void** pointer) const;
  status_t FindPointer(const char* name, int32 index, void** pointer) const;
  // type B_ANY_TYPE finds a value of any type.
  status_t FindData(const char* name, type_code type, const void** data, ssize_t* numBytes) const;
  status_t FindData(const char* name, type_code type, int32 index, const void** data,
                    ssize_t* numBytes) const;

  // Replace: the same errors as Find.
  status_t ReplaceString(const char* name, const char* string);
  status_t ReplaceString(const char* name, int32 index, const char* string);
  status_t ReplaceString(const char* name, const std::string& string);
  status_t ReplaceString(const char* name, int32 index, const std::string& string);
  status_t ReplaceInt8(const char* name, int8 value);
  status_t ReplaceInt8(const char* name, int32 index, int8 value);
  status_t ReplaceInt16(const char* name, int16 value);
  status_t ReplaceInt16(const char* name, int32 index, int16 value);
  status_t ReplaceInt32(const char* name, int32 value);
  status_t ReplaceInt32(const char* name, int32 index, int32 value);
  status_t ReplaceInt64(const char* name, int64 value);
  status_t ReplaceInt64(const char* name, int32 index, int64 value);
  status_t ReplaceBool(const char* name, bool value);
  status_t ReplaceBool(const char* name, int32 index, bool value);
  status_t ReplaceFloat(const char* name, float value);
  status_t ReplaceFloat(const char* name, int32 index, float value);
  status_t ReplaceDouble(const char* name, double value);
  status_t ReplaceDouble(const char* name, int32 index, double value);
  status_t ReplaceRect(const char* name, BRect rect);
  status_t ReplaceRect(const char* name, int32 index, BRect rect);
  status_t ReplacePoint(const char* name, BPoint point);
  status_t ReplacePoint(const char* name, int32 index, BPoint point);
  status_t ReplaceRef(const char* name, const entry_ref* ref);
  status_t ReplaceRef(const char* name, int32 index, const entry_ref* ref);
  status_t ReplaceMessage(const char* name, const BMessage* message);
  status_t ReplaceMessage(const char* name, int32 index, const BMessage* message);
  status_t ReplacePointer(const char* name, const void* pointer);
  status_t ReplacePointer(const char* name, int32 index, const void* pointer);
  status_t ReplaceData(const char* name, type_code type, const void* data, ssize_t numBytes);
  status_t ReplaceData(const char* name, type_code type, int32 index, const void* data,
                       ssize_t numBytes);

  bool HasString(const char* name, int32 index = 0) const;
  bool HasInt8(const char* name, int32 index = 0) const;
  bool HasInt16(const char* name, int32 index = 0) const;
  bool HasInt32(const char* name, int32 index = 0) const;
  bool HasInt64(const char* name, int32 index = 0) const;
  bool HasBool(const char* name, int32 index = 0) const;
  bool HasFloat(const char* name, int32 index = 0) const;
  bool HasDouble(const char* name, int32 index = 0) const;
  bool HasRect(const char* name, int32 index = 0) const;
  bool HasPoint(const char* name, int32 index = 0) const;
  bool HasRef(const char* name, int32 index = 0) const;
  bool HasMessage(const char* name, int32 index = 0) const;
  bool HasPointer(const char* name, int32 index = 0) const;
  bool HasData(const char* name, type_code type, int32 index = 0) const;

  // Removing the last value of a name removes the name.
  status_t RemoveData(const char* name, int32 index = 0);
  status_t RemoveName(const char* name);

  // The byte form. Pointer fields are left out. FlattenedSize returns the
  // size or a negative status (a message nested deeper than
  // kMaxNestingDepth, or one too large for the format, cannot be flattened).
  ssize_t FlattenedSize() const;
  status_t Flatten(char* buffer, ssize_t size) const;
  status_t Flatten(BDataIO* stream, ssize_t* size = nullptr) const;
  status_t Flatten(std::string* out) const;
  // Reads exactly one flattened message: the buffer must hold it and nothing
  // else. Damaged bytes give B_BAD_DATA (B_BAD_VALUE for bad arguments) and
  // leave the message as it was.
  status_t Unflatten(const char* buffer, size_t size);
  status_t Unflatten(BDataIO* stream);

  // Replies (MessageReply.cpp). A message from another program is remote;
  // it, and a message whose sender waits in BMessenger::SendMessage, can be
  // answered once. Any other message has no one to reply to (B_BAD_REPLY).
  // Copies share the reply; one dropped unanswered answers B_NO_REPLY.
  bool IsSourceRemote() const;
  bool IsReplyRequested() const;
  status_t SendReply(uint32 command);
  status_t SendReply(BMessage* reply);
  // Set by the platform's messaging when it delivers the message.
  void SetReplyTarget(std::shared_ptr<MessageReplyTarget> target);

  // Nesting depth (a message inside a message inside ...) that Flatten
  // writes and Unflatten accepts; the top-level message is depth 1.
  static constexpr int32 kMaxNestingDepth = 32;

 private:
  struct Field;
  Field* FindField(const char* name);
  const Field* FindField(const char* name) const;
  status_t FindValue(const char* name, type_code type, int32 index, const void** data,
                     ssize_t* numBytes) const;
  status_t FindInteger(const char* name, type_code type, int32 index, uint64* raw) const;
  status_t AddValue(const char* name, type_code type, const void* data, size_t size,
                    bool fixedSize);
  status_t ReplaceValue(const char* name, type_code type, int32 index, const void* data,
                        size_t size);
  ssize_t ComputeFlattenedSize(int32 depth) const;
  void WriteFlattened(std::string* out) const;
  status_t ReadFlattened(const uint8* data, size_t size, int32 depth);
  void Print(int indent) const;

  std::vector<Field> fields_;
  std::shared_ptr<MessageReplyTarget> replyTarget_;
};
