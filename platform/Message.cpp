/*
 * Stores named, typed lists of values and converts them to a little-endian byte form and back. The
 * typed Add, Find and Replace methods encode or decode one value around AddValue, FindValue and
 * ReplaceValue, which check name, type, index and size; nested messages are kept as owned objects,
 * not bytes. Flattening measures first and writes second, so the depth and size limits are tested
 * before the output changes. Reading checks each length against the bytes left and replaces the
 * message only when the whole input has parsed. Pointer fields exist in memory only and are left
 * out of the byte form.
 */
#include "platform/Message.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/DataIO.h"

namespace {

// The byte form (docs/formats.md).
constexpr uint8 kMagic[4] = {'T', 'M', 'S', 'G'};
// ReadFlattened accepts exactly this number, so a change to the layout needs a new one.
constexpr uint16 kFormatVersion = 1;
// Magic 4, version 2, header flags 2, what code 4, field count 4 and body size 4 make 20 bytes.
constexpr size_t kHeaderSize = 20;
// The one field flag in use; ReadFlattened refuses a field with any other bit set.
constexpr uint32 kFieldFixedSize = 0x1;
// type + flags + name length + value count + one value length.
constexpr size_t kSmallestField = 20;
// Each value is preceded by its length as a 32-bit number.
constexpr size_t kValueLengthSize = 4;
constexpr size_t kRefHeadSize = 16;  // device, directory
constexpr size_t kStreamChunk = 65536;

// Appends the low byte first, whatever the machine's own byte order: 0x1234 becomes 34 12.
void PutU16(std::string* out, uint16 value) {
  char bytes[2] = {static_cast<char>(value & 0xff), static_cast<char>(value >> 8)};
  out->append(bytes, 2);
}

void PutU32(std::string* out, uint32 value) {
  for (int shift = 0; shift < 32; shift += 8) out->push_back(static_cast<char>(value >> shift));
}

void PutU64(std::string* out, uint64 value) {
  for (int shift = 0; shift < 64; shift += 8) out->push_back(static_cast<char>(value >> shift));
}

// Puts the first byte lowest: the bytes 02 01 give 0x0102. The result is zero-extended, so a
// caller that wants a signed value must narrow it. The size must not exceed 8, or the shift would
// pass the width of the result.
uint64 GetLE(const uint8* bytes, size_t size) {
  uint64 value = 0;
  for (size_t i = 0; i < size; i++) value |= static_cast<uint64>(bytes[i]) << (8 * i);
  return value;
}

// Little-endian encodings of the built-in fixed-size values.
std::string EncodeLE(uint64 value, size_t size) {
  std::string bytes;
  // Only the low size bytes are kept, so 0xFFFE with size 2 gives FE FF.
  for (size_t i = 0; i < size; i++) bytes.push_back(static_cast<char>(value >> (8 * i)));
  return bytes;
}

// Copies the bits instead of converting the number, so that 1.0f gives 0x3F800000 and not 1.
uint32 FloatBits(float value) {
  uint32 bits;
  memcpy(&bits, &value, sizeof(bits));
  return bits;
}

// Takes the 64-bit result of GetLE directly and uses its low 32 bits; the inverse of FloatBits.
float BitsFloat(uint64 bits) {
  uint32 narrow = static_cast<uint32>(bits);
  float value;
  memcpy(&value, &narrow, sizeof(value));
  return value;
}

// Four bytes per number in the order given. FindRect, FindPoint and Print read the numbers back at
// offsets 0, 4, 8 and 12, so the order here is part of the format.
std::string EncodeFloats(std::initializer_list<float> values) {
  std::string bytes;
  for (float value : values) bytes += EncodeLE(FloatBits(value), 4);
  return bytes;
}

// Device and directory take 8 bytes each and the name fills the rest, with neither length nor
// terminator: a five-letter name gives 21 bytes. Readers get the name's length by taking
// kRefHeadSize from the value's size.
std::string EncodeRef(const entry_ref& ref) {
  std::string bytes;
  PutU64(&bytes, static_cast<uint64>(ref.device));
  PutU64(&bytes, static_cast<uint64>(ref.directory));
  bytes += ref.name;
  return bytes;
}

// The size a value of a built-in fixed-size type must have; 0 for types of
// variable or free size.
size_t FixedSizeOf(type_code type) {
  switch (type) {
    case B_INT8_TYPE:
    case B_BOOL_TYPE:
      return 1;
    case B_INT16_TYPE:
      return 2;
    case B_INT32_TYPE:
    case B_FLOAT_TYPE:
      return 4;
    case B_INT64_TYPE:
    case B_DOUBLE_TYPE:
    case B_POINT_TYPE:
      return 8;
    case B_RECT_TYPE:
      return 16;
    case B_POINTER_TYPE:
      // Pointers are stored in the machine's own size and byte order, unlike the other types,
      // which is workable because they never enter the byte form.
      return sizeof(void*);
    default:
      return 0;
  }
}

// Whether bytes have the form their type requires (messages are checked by
// parsing them).
bool HasValidForm(type_code type, const uint8* data, size_t size) {
  // Types with a fixed size are settled by size alone, so a bool byte of 7 passes and FindBool has
  // to cope with it.
  size_t fixed = FixedSizeOf(type);
  if (fixed != 0) return size == fixed;
  // The size is tested first, so an empty value is refused without reading a byte. Later code
  // relies on the final zero: FindString hands the bytes out as a C string and subtracts 1 from
  // the size.
  if (type == B_STRING_TYPE) return size >= 1 && data[size - 1] == '\0';
  if (type == B_REF_TYPE) {
    // The name may be empty (exactly 16 bytes) but may not contain a zero byte.
    return size >= kRefHeadSize &&
           memchr(data + kRefHeadSize, '\0', size - kRefHeadSize) == nullptr;
  }
  return true;
}

// Only null is refused; an empty name is a name like any other.
bool ValidName(const char* name) { return name != nullptr; }

std::string BytesOf(const void* data, size_t size) {
  // With size 0 the data may be null, so the pointer is not passed to the string constructor.
  return size == 0 ? std::string() : std::string(static_cast<const char*>(data), size);
}

// Gives null for a type not listed. Print uses the result only for the four integer types, which
// are listed, so null is never printed.
const char* TypeName(type_code type) {
  switch (type) {
    case B_STRING_TYPE:
      return "string";
    case B_INT8_TYPE:
      return "int8";
    case B_INT16_TYPE:
      return "int16";
    case B_INT32_TYPE:
      return "int32";
    case B_INT64_TYPE:
      return "int64";
    case B_BOOL_TYPE:
      return "bool";
    case B_FLOAT_TYPE:
      return "float";
    case B_DOUBLE_TYPE:
      return "double";
    case B_RECT_TYPE:
      return "BRect";
    case B_POINT_TYPE:
      return "BPoint";
    case B_REF_TYPE:
      return "entry_ref";
    case B_MESSAGE_TYPE:
      return "BMessage";
    case B_POINTER_TYPE:
      return "pointer";
    default:
      return nullptr;
  }
}

// Shows a code as four characters, highest byte first, when all of them are printable ASCII;
// otherwise as hexadecimal, so 1 prints as 0x1.
void PrintCode(uint32 code) {
  char chars[4] = {static_cast<char>(code >> 24), static_cast<char>(code >> 16),
                   static_cast<char>(code >> 8), static_cast<char>(code)};
  for (char c : chars) {
    // Works whether char is signed or not: a byte of 0x80 or more is either negative and below
    // 0x20, or above 0x7e.
    if (c < 0x20 || c > 0x7e) {
      printf("0x%" PRIx32, code);
      return;
    }
  }
  // The array has no terminating zero, so the precision of 4 is what ends the read.
  printf("'%.4s'", chars);
}

// A bounds-checked cursor over flattened bytes.
class Reader {
 public:
  Reader(const uint8* data, size_t size) : data_(data), size_(size) {}
  // Cannot wrap below zero, because offset_ moves forward only after a read has been found to fit.
  size_t Remaining() const { return size_ - offset_; }
  bool ReadU16(uint16* value) { return ReadLE(value, 2); }
  bool ReadU32(uint32* value) { return ReadLE(value, 4); }
  // Gives a pointer into the input, not a copy, so it is good only while the input lives. On
  // failure neither the cursor nor the output changes.
  bool ReadBytes(size_t count, const uint8** bytes) {
    if (count > Remaining()) return false;
    *bytes = data_ + offset_;
    offset_ += count;
    return true;
  }

 private:
  template <typename T>
  bool ReadLE(T* value, size_t count) {
    // Comparing with what remains, instead of adding count to the offset, keeps the test free of
    // overflow.
    if (count > Remaining()) return false;
    *value = static_cast<T>(GetLE(data_ + offset_, count));
    offset_ += count;
    return true;
  }

  // Borrowed from the caller, who must keep the bytes alive while the reader is in use.
  const uint8* data_;
  size_t size_;
  size_t offset_ = 0;
};

}  // namespace

// One value: its bytes in the byte form's encoding, or the nested message.
struct MessageValue {
  MessageValue() = default;
  explicit MessageValue(std::string valueBytes) : bytes(std::move(valueBytes)) {}
  // A deep copy: the nested message is duplicated, so the two values share nothing. The flattened
  // bytes are left out, as FindValue makes them anew when asked.
  MessageValue(const MessageValue& other)
      : bytes(other.bytes), message(other.message ? new BMessage(*other.message) : nullptr) {}
  MessageValue(MessageValue&&) = default;
  MessageValue& operator=(const MessageValue& other) {
    if (this != &other) {
      // Build the full copy before changing this value, so that a failed allocation leaves the old
      // contents in place.
      MessageValue copy(other);
      *this = std::move(copy);
    }
    return *this;
  }
  MessageValue& operator=(MessageValue&&) = default;

  // Stays empty when the value is a nested message.
  std::string bytes;
  // Set for values of B_MESSAGE_TYPE and null for the others. FindMessage and Print use it without
  // a check, so a new way of adding such values must fill it in.
  std::unique_ptr<BMessage> message;
  // The flattened nested message, made on demand for FindData.
  mutable std::string flattened;
};

// One name with its type and values. Names are unique within a message, a field has at least one
// value, and in a fixed-size field the bytes of all values have the same length. AddValue and
// ReadFlattened call front() on the strength of this, and RemoveData drops a field that has run
// empty.
struct BMessage::Field {
  std::string name;
  type_code type = 0;
  bool fixedSize = false;
  std::vector<MessageValue> values;
};

// The constructors, moves and destructor are defaulted here because they need the complete Field
// type, which is defined just above.
BMessage::BMessage() = default;
BMessage::BMessage(uint32 whatCode) : what(whatCode) {}
// Copies each value in turn, so nested messages are duplicated down to the deepest level.
BMessage::BMessage(const BMessage& other) = default;
BMessage::BMessage(BMessage&& other) noexcept = default;
BMessage& BMessage::operator=(BMessage&& other) noexcept = default;
BMessage& BMessage::operator=(const BMessage& other) {
  if (this != &other) {
    // Copy first: other may live inside this message.
    std::vector<Field> copy = other.fields_;
    what = other.what;
    fields_ = std::move(copy);
    replyTarget_ = other.replyTarget_;
  }
  return *this;
}
BMessage::~BMessage() = default;

// A linear search by exact name, giving null for a null name as well as for an unknown one. The
// pointer is good only until fields are added or removed, since the vector may then move its
// elements.
BMessage::Field* BMessage::FindField(const char* name) {
  if (name == nullptr) return nullptr;
  for (Field& field : fields_) {
    if (field.name == name) return &field;
  }
  return nullptr;
}

const BMessage::Field* BMessage::FindField(const char* name) const {
  // The shared search changes nothing, and the result becomes const again on return.
  return const_cast<BMessage*>(this)->FindField(name);
}

// ---- Enumeration -----------------------------------------------------------

status_t BMessage::GetInfo(type_code typeRequested, int32 index, const char** nameFound,
                           type_code* typeFound, int32* countFound) const {
  // The index counts only the fields of the requested type, in the order the message holds them.
  // Callers can enumerate by raising it from 0 until the status is no longer B_OK.
  if (index < 0) return B_BAD_INDEX;
  int32 matching = 0;
  for (const Field& field : fields_) {
    if (typeRequested != B_ANY_TYPE && field.type != typeRequested) continue;
    if (matching == index) {
      // Points at the field's own name, so it does not outlast a rename or the removal of the
      // field.
      if (nameFound) *nameFound = field.name.c_str();
      if (typeFound) *typeFound = field.type;
      if (countFound) *countFound = static_cast<int32>(field.values.size());
      return B_OK;
    }
    matching++;
  }
  // Tells "no such type" from "past the end". With fields int32, string, int32, asking for int32
  // at index 1 finds the third field, index 2 gives B_BAD_INDEX, and asking for double gives
  // B_BAD_TYPE. An empty message gives B_BAD_TYPE even for B_ANY_TYPE.
  return matching == 0 ? B_BAD_TYPE : B_BAD_INDEX;
}

status_t BMessage::GetInfo(type_code typeRequested, int32 index, char** nameFound,
                           type_code* typeFound, int32* countFound) const {
  const char* name = nullptr;
  status_t status = GetInfo(typeRequested, index, &name, typeFound, countFound);
  // The cast only fits the older style of parameter; the characters still belong to the field and
  // must not be written to.
  if (status == B_OK && nameFound) *nameFound = const_cast<char*>(name);
  return status;
}

// Both outputs are optional and are left alone when the name is not found.
status_t BMessage::GetInfo(const char* name, type_code* typeFound, int32* countFound) const {
  if (!ValidName(name)) return B_BAD_VALUE;
  const Field* field = FindField(name);
  if (field == nullptr) return B_NAME_NOT_FOUND;
  if (typeFound) *typeFound = field->type;
  if (countFound) *countFound = static_cast<int32>(field->values.size());
  return B_OK;
}

// Differs from the overload above in reporting the fixed-size flag instead of the number of
// values.
status_t BMessage::GetInfo(const char* name, type_code* typeFound, bool* fixedSize) const {
  if (!ValidName(name)) return B_BAD_VALUE;
  const Field* field = FindField(name);
  if (field == nullptr) return B_NAME_NOT_FOUND;
  if (typeFound) *typeFound = field->type;
  if (fixedSize) *fixedSize = field->fixedSize;
  return B_OK;
}

// Counts fields, not values: a name with 200 integers counts once.
int32 BMessage::CountNames(type_code type) const {
  int32 count = 0;
  for (const Field& field : fields_) {
    if (type == B_ANY_TYPE || field.type == type) count++;
  }
  return count;
}

bool BMessage::IsEmpty() const { return fields_.empty(); }

// Removes the fields only; the what code and the reply target stay.
status_t BMessage::MakeEmpty() {
  fields_.clear();
  return B_OK;
}

status_t BMessage::Rename(const char* oldName, const char* newName) {
  if (!ValidName(oldName) || !ValidName(newName)) return B_BAD_VALUE;
  Field* field = FindField(oldName);
  if (field == nullptr) return B_NAME_NOT_FOUND;
  // Must come before the search for newName, which would find this very field and report the name
  // as in use.
  if (strcmp(oldName, newName) == 0) return B_OK;
  if (FindField(newName) != nullptr) return B_NAME_IN_USE;
  // Only the name changes, so the field keeps its values and its place in the enumeration.
  field->name = newName;
  return B_OK;
}

// ---- Adding, finding, replacing --------------------------------------------

status_t BMessage::AddValue(const char* name, type_code type, const void* data, size_t size,
                            bool fixedSize) {
  if (!ValidName(name)) return B_BAD_VALUE;
  // Copy the bytes before touching the fields: data may point into this message, as a result of
  // FindData does, and adding a value can move or free that storage.
  MessageValue value(BytesOf(data, size));
  Field* field = FindField(name);
  if (field == nullptr) {
    Field added;
    added.name = name;
    added.type = type;
    // The first value decides whether the field is fixed-size; the flag passed with later values
    // is ignored.
    added.fixedSize = fixedSize;
    added.values.push_back(std::move(value));
    fields_.push_back(std::move(added));
    return B_OK;
  }
  if (field->type != type) return B_BAD_TYPE;
  // Comparing with the first value is enough, since the others already match it. An 8-byte value
  // added to a field of 4-byte values is refused and the field stays as it was.
  if (field->fixedSize && field->values.front().bytes.size() != size) return B_BAD_VALUE;
  field->values.push_back(std::move(value));
  return B_OK;
}

// Changes an existing value only; it never creates a field or extends one, and a failed check
// leaves the message unchanged.
status_t BMessage::ReplaceValue(const char* name, type_code type, int32 index, const void* data,
                                size_t size) {
  if (!ValidName(name)) return B_BAD_VALUE;
  Field* field = FindField(name);
  if (field == nullptr) return B_NAME_NOT_FOUND;
  if (field->type != type) return B_BAD_TYPE;
  if (index < 0 || static_cast<size_t>(index) >= field->values.size()) return B_BAD_INDEX;
  if (field->fixedSize && field->values.size() > 1) {
    // Compare with a value that is going to stay: index 1 when 0 is replaced, otherwise index 0. A
    // sole value has nothing to match, so replacing it may change the field's size.
    const MessageValue& other = field->values[index == 0 ? 1 : 0];
    if (other.bytes.size() != size) return B_BAD_VALUE;
  }
  // The new value is complete before the old one is dropped, so data may point at the bytes being
  // replaced. A nested message in the old value is deleted with it.
  field->values[index] = MessageValue(BytesOf(data, size));
  return B_OK;
}

// The common lookup behind the typed Find methods. It returns a pointer into the message, not a
// copy, so the caller must be done with it before that value is changed or removed. B_ANY_TYPE
// accepts whatever type the field has.
status_t BMessage::FindValue(const char* name, type_code type, int32 index, const void** data,
                             ssize_t* numBytes) const {
  if (!ValidName(name)) return B_BAD_VALUE;
  const Field* field = FindField(name);
  if (field == nullptr) return B_NAME_NOT_FOUND;
  if (type != B_ANY_TYPE && field->type != type) return B_BAD_TYPE;
  if (index < 0 || static_cast<size_t>(index) >= field->values.size()) return B_BAD_INDEX;
  const MessageValue& value = field->values[index];
  if (value.message) {
    // A nested message has no bytes of its own, so it is flattened into a buffer kept with the
    // value, which the returned pointer needs to stay alive. Each call rebuilds the buffer, so a
    // pointer from an earlier call for the same value is no longer good.
    value.flattened.clear();
    status_t status = value.message->Flatten(&value.flattened);
    if (status != B_OK) return status;
    *data = value.flattened.data();
    *numBytes = static_cast<ssize_t>(value.flattened.size());
    return B_OK;
  }
  *data = value.bytes.data();
  *numBytes = static_cast<ssize_t>(value.bytes.size());
  return B_OK;
}

// The stored size serves as the width, and the result is not sign-extended: an int8 of -2 is
// stored as FE and read as 254, and the caller's cast to int8 makes it -2 again. Pass only integer
// types, whose values have at most 8 bytes.
status_t BMessage::FindInteger(const char* name, type_code type, int32 index, uint64* raw) const {
  const void* data;
  ssize_t size;
  status_t status = FindValue(name, type, index, &data, &size);
  if (status == B_OK) *raw = GetLE(static_cast<const uint8*>(data), size);
  return status;
}

status_t BMessage::AddString(const char* name, const char* string) {
  if (string == nullptr) return B_BAD_VALUE;
  // The terminating zero is stored and counted, so "abc" takes 4 bytes and an empty string takes
  // 1.
  return AddValue(name, B_STRING_TYPE, string, strlen(string) + 1, false);
}

status_t BMessage::AddString(const char* name, const std::string& string) {
  // Uses the string's own size, so zero bytes inside it are kept. The std::string form of
  // FindString returns them all, while a reader of the C string stops at the first.
  return AddValue(name, B_STRING_TYPE, string.c_str(), string.size() + 1, false);
}

status_t BMessage::AddInt8(const char* name, int8 value) {
  std::string bytes = EncodeLE(static_cast<uint8>(value), 1);
  return AddValue(name, B_INT8_TYPE, bytes.data(), bytes.size(), true);
}

// The unsigned cast keeps the bit pattern: -2 becomes 0xFFFE and is stored as FE FF.
status_t BMessage::AddInt16(const char* name, int16 value) {
  std::string bytes = EncodeLE(static_cast<uint16>(value), 2);
  return AddValue(name, B_INT16_TYPE, bytes.data(), bytes.size(), true);
}

status_t BMessage::AddInt32(const char* name, int32 value) {
  std::string bytes = EncodeLE(static_cast<uint32>(value), 4);
  return AddValue(name, B_INT32_TYPE, bytes.data(), bytes.size(), true);
}

status_t BMessage::AddInt64(const char* name, int64 value) {
  std::string bytes = EncodeLE(static_cast<uint64>(value), 8);
  return AddValue(name, B_INT64_TYPE, bytes.data(), bytes.size(), true);
}

status_t BMessage::AddBool(const char* name, bool value) {
  // Stored as exactly 0 or 1, without relying on how the compiler represents a bool.
  char byte = value ? 1 : 0;
  return AddValue(name, B_BOOL_TYPE, &byte, 1, true);
}

status_t BMessage::AddFloat(const char* name, float value) {
  std::string bytes = EncodeFloats({value});
  return AddValue(name, B_FLOAT_TYPE, bytes.data(), bytes.size(), true);
}

status_t BMessage::AddDouble(const char* name, double value) {
  uint64 bits;
  // Copy the bits rather than cast the number, which would drop the fraction.
  memcpy(&bits, &value, sizeof(bits));
  std::string bytes = EncodeLE(bits, 8);
  return AddValue(name, B_DOUBLE_TYPE, bytes.data(), bytes.size(), true);
}

status_t BMessage::AddRect(const char* name, BRect rect) {
  // The order left, top, right, bottom is the one FindRect expects.
  std::string bytes = EncodeFloats({rect.left, rect.top, rect.right, rect.bottom});
  return AddValue(name, B_RECT_TYPE, bytes.data(), bytes.size(), true);
}

status_t BMessage::AddPoint(const char* name, BPoint point) {
  std::string bytes = EncodeFloats({point.x, point.y});
  return AddValue(name, B_POINT_TYPE, bytes.data(), bytes.size(), true);
}

status_t BMessage::AddRef(const char* name, const entry_ref* ref) {
  // A zero byte in the name would break the form that HasValidForm demands, and the flattened
  // message could not be read back.
  if (ref == nullptr || ref->name.find('\0') != std::string::npos) return B_BAD_VALUE;
  std::string bytes = EncodeRef(*ref);
  return AddValue(name, B_REF_TYPE, bytes.data(), bytes.size(), false);
}

status_t BMessage::AddMessage(const char* name, const BMessage* message) {
  if (message == nullptr) return B_BAD_VALUE;
  // Copy before adding: message may be this message or live inside it.
  auto copy = std::make_unique<BMessage>(*message);
  // Add an empty placeholder first, so that AddValue makes the usual checks on name and type; the
  // copy is attached only when it succeeds.
  status_t status = AddValue(name, B_MESSAGE_TYPE, nullptr, 0, false);
  if (status != B_OK) return status;
  // AddValue appends, so the placeholder is the field's last value.
  FindField(name)->values.back().message = std::move(copy);
  return B_OK;
}

status_t BMessage::AddPointer(const char* name, const void* pointer) {
  // Stores the address itself, not what it points to. The message does not own the target, and the
  // caller must keep it alive for whoever reads the pointer.
  return AddValue(name, B_POINTER_TYPE, &pointer, sizeof(pointer), true);
}

status_t BMessage::AddData(const char* name, type_code type, const void* data, ssize_t numBytes,
                           bool isFixedSize, int32 count) {
  // Null data is accepted only with size 0. B_ANY_TYPE is a wildcard for lookups, so no value may
  // be stored under it.
  if (numBytes < 0 || (data == nullptr && numBytes > 0) || type == B_ANY_TYPE) return B_BAD_VALUE;
  if (type == B_MESSAGE_TYPE) {
    // Flattened bytes are parsed at once and stored as a message object, so FindMessage works on
    // them, and damaged bytes are refused here instead of at a later read.
    BMessage nested;
    if (nested.Unflatten(static_cast<const char*>(data), numBytes) != B_OK) return B_BAD_VALUE;
    return AddMessage(name, &nested);
  }
  // The typed Find methods read a set number of bytes without checking, so a value of the wrong
  // size must not get in under a built-in type.
  if (!HasValidForm(type, static_cast<const uint8*>(data), numBytes)) return B_BAD_VALUE;
  return AddValue(name, type, data, numBytes, isFixedSize);
}

// The Find and Replace forms without an index all work on the first value, index 0.
status_t BMessage::FindString(const char* name, const char** string) const {
  return FindString(name, 0, string);
}

status_t BMessage::FindString(const char* name, int32 index, const char** string) const {
  if (string == nullptr) return B_BAD_VALUE;
  const void* data;
  ssize_t size;
  status_t status = FindValue(name, B_STRING_TYPE, index, &data, &size);
  // Points at the message's own bytes, terminator included; the other form copies them into a
  // std::string.
  if (status == B_OK) *string = static_cast<const char*>(data);
  return status;
}

status_t BMessage::FindString(const char* name, std::string* string) const {
  return FindString(name, 0, string);
}

status_t BMessage::FindString(const char* name, int32 index, std::string* string) const {
  if (string == nullptr) return B_BAD_VALUE;
  const void* data;
  ssize_t size;
  status_t status = FindValue(name, B_STRING_TYPE, index, &data, &size);
  // Leaves out the stored terminator. The size is at least 1 for a string value, so the
  // subtraction cannot wrap.
  if (status == B_OK) string->assign(static_cast<const char*>(data), size - 1);
  return status;
}

status_t BMessage::FindInt8(const char* name, int8* value) const {
  return FindInt8(name, 0, value);
}

status_t BMessage::FindInt8(const char* name, int32 index, int8* value) const {
  if (value == nullptr) return B_BAD_VALUE;
  uint64 raw;
  status_t status = FindInteger(name, B_INT8_TYPE, index, &raw);
  // The output is written only on success, so a caller can set a default beforehand and ignore the
  // status.
  if (status == B_OK) *value = static_cast<int8>(raw);
  return status;
}

status_t BMessage::FindInt16(const char* name, int16* value) const {
  return FindInt16(name, 0, value);
}

status_t BMessage::FindInt16(const char* name, int32 index, int16* value) const {
  if (value == nullptr) return B_BAD_VALUE;
  uint64 raw;
  status_t status = FindInteger(name, B_INT16_TYPE, index, &raw);
  if (status == B_OK) *value = static_cast<int16>(raw);
  return status;
}

status_t BMessage::FindInt32(const char* name, int32* value) const {
  return FindInt32(name, 0, value);
}

status_t BMessage::FindInt32(const char* name, int32 index, int32* value) const {
  if (value == nullptr) return B_BAD_VALUE;
  uint64 raw;
  status_t status = FindInteger(name, B_INT32_TYPE, index, &raw);
  if (status == B_OK) *value = static_cast<int32>(raw);
  return status;
}

status_t BMessage::FindInt64(const char* name, int64* value) const {
  return FindInt64(name, 0, value);
}

status_t BMessage::FindInt64(const char* name, int32 index, int64* value) const {
  if (value == nullptr) return B_BAD_VALUE;
  uint64 raw;
  status_t status = FindInteger(name, B_INT64_TYPE, index, &raw);
  if (status == B_OK) *value = static_cast<int64>(raw);
  return status;
}

status_t BMessage::FindBool(const char* name, bool* value) const {
  return FindBool(name, 0, value);
}

status_t BMessage::FindBool(const char* name, int32 index, bool* value) const {
  if (value == nullptr) return B_BAD_VALUE;
  const void* data;
  ssize_t size;
  status_t status = FindValue(name, B_BOOL_TYPE, index, &data, &size);
  // Any non-zero byte counts as true, because AddData and flattened input may hold values other
  // than 0 and 1.
  if (status == B_OK) *value = *static_cast<const uint8*>(data) != 0;
  return status;
}

status_t BMessage::FindFloat(const char* name, float* value) const {
  return FindFloat(name, 0, value);
}

status_t BMessage::FindFloat(const char* name, int32 index, float* value) const {
  if (value == nullptr) return B_BAD_VALUE;
  const void* data;
  ssize_t size;
  status_t status = FindValue(name, B_FLOAT_TYPE, index, &data, &size);
  // Reading 4 bytes is within bounds, because a value of this type is stored only with that size.
  if (status == B_OK) *value = BitsFloat(GetLE(static_cast<const uint8*>(data), 4));
  return status;
}

status_t BMessage::FindDouble(const char* name, double* value) const {
  return FindDouble(name, 0, value);
}

status_t BMessage::FindDouble(const char* name, int32 index, double* value) const {
  if (value == nullptr) return B_BAD_VALUE;
  const void* data;
  ssize_t size;
  status_t status = FindValue(name, B_DOUBLE_TYPE, index, &data, &size);
  if (status == B_OK) {
    uint64 bits = GetLE(static_cast<const uint8*>(data), 8);
    // Reassembled from little-endian bytes first and then copied as bits, so the result is right
    // on either byte order.
    memcpy(value, &bits, sizeof(*value));
  }
  return status;
}

status_t BMessage::FindRect(const char* name, BRect* rect) const { return FindRect(name, 0, rect); }

status_t BMessage::FindRect(const char* name, int32 index, BRect* rect) const {
  if (rect == nullptr) return B_BAD_VALUE;
  const void* data;
  ssize_t size;
  status_t status = FindValue(name, B_RECT_TYPE, index, &data, &size);
  if (status != B_OK) return status;
  const uint8* bytes = static_cast<const uint8*>(data);
  // Four floats at offsets 0, 4, 8 and 12, in the order AddRect wrote them.
  rect->Set(BitsFloat(GetLE(bytes, 4)), BitsFloat(GetLE(bytes + 4, 4)),
            BitsFloat(GetLE(bytes + 8, 4)), BitsFloat(GetLE(bytes + 12, 4)));
  return B_OK;
}

status_t BMessage::FindPoint(const char* name, BPoint* point) const {
  return FindPoint(name, 0, point);
}

status_t BMessage::FindPoint(const char* name, int32 index, BPoint* point) const {
  if (point == nullptr) return B_BAD_VALUE;
  const void* data;
  ssize_t size;
  status_t status = FindValue(name, B_POINT_TYPE, index, &data, &size);
  if (status != B_OK) return status;
  const uint8* bytes = static_cast<const uint8*>(data);
  // x is in the first four bytes and y in the next four.
  point->Set(BitsFloat(GetLE(bytes, 4)), BitsFloat(GetLE(bytes + 4, 4)));
  return B_OK;
}

status_t BMessage::FindRef(const char* name, entry_ref* ref) const { return FindRef(name, 0, ref); }

status_t BMessage::FindRef(const char* name, int32 index, entry_ref* ref) const {
  if (ref == nullptr) return B_BAD_VALUE;
  const void* data;
  ssize_t size;
  status_t status = FindValue(name, B_REF_TYPE, index, &data, &size);
  if (status != B_OK) return status;
  const uint8* bytes = static_cast<const uint8*>(data);
  ref->device = static_cast<dev_t>(GetLE(bytes, 8));
  ref->directory = static_cast<ino_t>(GetLE(bytes + 8, 8));
  // The name is whatever follows the 16-byte head; a value of 21 bytes has a name of 5, and one of
  // 16 an empty name.
  ref->name.assign(reinterpret_cast<const char*>(bytes) + kRefHeadSize, size - kRefHeadSize);
  return B_OK;
}

status_t BMessage::FindMessage(const char* name, BMessage* message) const {
  return FindMessage(name, 0, message);
}

// Looks the field up itself instead of calling FindValue, which would flatten the nested message
// only for it to be parsed again. The caller gets a copy of its own, so later changes to it do not
// reach this message.
status_t BMessage::FindMessage(const char* name, int32 index, BMessage* message) const {
  if (message == nullptr || !ValidName(name)) return B_BAD_VALUE;
  const Field* field = FindField(name);
  if (field == nullptr) return B_NAME_NOT_FOUND;
  if (field->type != B_MESSAGE_TYPE) return B_BAD_TYPE;
  if (index < 0 || static_cast<size_t>(index) >= field->values.size()) return B_BAD_INDEX;
  // Copy first: message may be this message.
  BMessage copy(*field->values[index].message);
  *message = std::move(copy);
  return B_OK;
}

status_t BMessage::FindPointer(const char* name, void** pointer) const {
  return FindPointer(name, 0, pointer);
}

status_t BMessage::FindPointer(const char* name, int32 index, void** pointer) const {
  if (pointer == nullptr) return B_BAD_VALUE;
  const void* data;
  ssize_t size;
  status_t status = FindValue(name, B_POINTER_TYPE, index, &data, &size);
  // Copied as raw bytes, since the string that holds them gives no promise of alignment for a
  // pointer.
  if (status == B_OK) memcpy(pointer, data, sizeof(*pointer));
  return status;
}

status_t BMessage::FindData(const char* name, type_code type, const void** data,
                            ssize_t* numBytes) const {
  return FindData(name, type, 0, data, numBytes);
}

status_t BMessage::FindData(const char* name, type_code type, int32 index, const void** data,
                            ssize_t* numBytes) const {
  // Both outputs are required here, because FindValue writes them without a check. A nested
  // message comes back as its flattened bytes.
  if (data == nullptr || numBytes == nullptr) return B_BAD_VALUE;
  return FindValue(name, type, index, data, numBytes);
}

status_t BMessage::ReplaceString(const char* name, const char* string) {
  return ReplaceString(name, 0, string);
}

// Like the other Replace methods, fails with B_NAME_NOT_FOUND for an unknown name and B_BAD_TYPE
// when the field holds another type.
status_t BMessage::ReplaceString(const char* name, int32 index, const char* string) {
  if (string == nullptr) return B_BAD_VALUE;
  return ReplaceValue(name, B_STRING_TYPE, index, string, strlen(string) + 1);
}

status_t BMessage::ReplaceString(const char* name, const std::string& string) {
  return ReplaceString(name, 0, string);
}

status_t BMessage::ReplaceString(const char* name, int32 index, const std::string& string) {
  return ReplaceValue(name, B_STRING_TYPE, index, string.c_str(), string.size() + 1);
}

status_t BMessage::ReplaceInt8(const char* name, int8 value) { return ReplaceInt8(name, 0, value); }

status_t BMessage::ReplaceInt8(const char* name, int32 index, int8 value) {
  // The encoding must match that of the Add method for the same type, since one Find method reads
  // both.
  std::string bytes = EncodeLE(static_cast<uint8>(value), sizeof(value));
  return ReplaceValue(name, B_INT8_TYPE, index, bytes.data(), bytes.size());
}

status_t BMessage::ReplaceInt16(const char* name, int16 value) {
  return ReplaceInt16(name, 0, value);
}

status_t BMessage::ReplaceInt16(const char* name, int32 index, int16 value) {
  std::string bytes = EncodeLE(static_cast<uint16>(value), sizeof(value));
  return ReplaceValue(name, B_INT16_TYPE, index, bytes.data(), bytes.size());
}

status_t BMessage::ReplaceInt32(const char* name, int32 value) {
  return ReplaceInt32(name, 0, value);
}

status_t BMessage::ReplaceInt32(const char* name, int32 index, int32 value) {
  std::string bytes = EncodeLE(static_cast<uint32>(value), sizeof(value));
  return ReplaceValue(name, B_INT32_TYPE, index, bytes.data(), bytes.size());
}

status_t BMessage::ReplaceInt64(const char* name, int64 value) {
  return ReplaceInt64(name, 0, value);
}

status_t BMessage::ReplaceInt64(const char* name, int32 index, int64 value) {
  std::string bytes = EncodeLE(static_cast<uint64>(value), sizeof(value));
  return ReplaceValue(name, B_INT64_TYPE, index, bytes.data(), bytes.size());
}

status_t BMessage::ReplaceBool(const char* name, bool value) { return ReplaceBool(name, 0, value); }

status_t BMessage::ReplaceBool(const char* name, int32 index, bool value) {
  char byte = value ? 1 : 0;
  return ReplaceValue(name, B_BOOL_TYPE, index, &byte, 1);
}

status_t BMessage::ReplaceFloat(const char* name, float value) {
  return ReplaceFloat(name, 0, value);
}

status_t BMessage::ReplaceFloat(const char* name, int32 index, float value) {
  std::string bytes = EncodeFloats({value});
  return ReplaceValue(name, B_FLOAT_TYPE, index, bytes.data(), bytes.size());
}

status_t BMessage::ReplaceDouble(const char* name, double value) {
  return ReplaceDouble(name, 0, value);
}

status_t BMessage::ReplaceDouble(const char* name, int32 index, double value) {
  // The bit pattern is carried over unchanged, as in AddDouble.
  uint64 bits;
  memcpy(&bits, &value, sizeof(bits));
  std::string bytes = EncodeLE(bits, 8);
  return ReplaceValue(name, B_DOUBLE_TYPE, index, bytes.data(), bytes.size());
}

status_t BMessage::ReplaceRect(const char* name, BRect rect) { return ReplaceRect(name, 0, rect); }

status_t BMessage::ReplaceRect(const char* name, int32 index, BRect rect) {
  std::string bytes = EncodeFloats({rect.left, rect.top, rect.right, rect.bottom});
  return ReplaceValue(name, B_RECT_TYPE, index, bytes.data(), bytes.size());
}

status_t BMessage::ReplacePoint(const char* name, BPoint point) {
  return ReplacePoint(name, 0, point);
}

status_t BMessage::ReplacePoint(const char* name, int32 index, BPoint point) {
  std::string bytes = EncodeFloats({point.x, point.y});
  return ReplaceValue(name, B_POINT_TYPE, index, bytes.data(), bytes.size());
}

status_t BMessage::ReplaceRef(const char* name, const entry_ref* ref) {
  return ReplaceRef(name, 0, ref);
}

status_t BMessage::ReplaceRef(const char* name, int32 index, const entry_ref* ref) {
  // The same rule as in AddRef: the name may not contain a zero byte.
  if (ref == nullptr || ref->name.find('\0') != std::string::npos) return B_BAD_VALUE;
  std::string bytes = EncodeRef(*ref);
  return ReplaceValue(name, B_REF_TYPE, index, bytes.data(), bytes.size());
}

status_t BMessage::ReplaceMessage(const char* name, const BMessage* message) {
  return ReplaceMessage(name, 0, message);
}

status_t BMessage::ReplaceMessage(const char* name, int32 index, const BMessage* message) {
  if (message == nullptr) return B_BAD_VALUE;
  // Copy before replacing: message may be this message, or live inside the value that ReplaceValue
  // is about to delete.
  auto copy = std::make_unique<BMessage>(*message);
  // Empties the value after the usual checks; between this call and the assignment below it has
  // neither bytes nor a message.
  status_t status = ReplaceValue(name, B_MESSAGE_TYPE, index, nullptr, 0);
  if (status != B_OK) return status;
  FindField(name)->values[index].message = std::move(copy);
  return B_OK;
}

status_t BMessage::ReplacePointer(const char* name, const void* pointer) {
  return ReplacePointer(name, 0, pointer);
}

status_t BMessage::ReplacePointer(const char* name, int32 index, const void* pointer) {
  // The address of the parameter is passed, so the pointer's own bytes are stored.
  return ReplaceValue(name, B_POINTER_TYPE, index, &pointer, sizeof(pointer));
}

status_t BMessage::ReplaceData(const char* name, type_code type, const void* data,
                               ssize_t numBytes) {
  return ReplaceData(name, type, 0, data, numBytes);
}

status_t BMessage::ReplaceData(const char* name, type_code type, int32 index, const void* data,
                               ssize_t numBytes) {
  // Unlike AddData, this needs no test for B_ANY_TYPE: no field is stored with that type, so
  // ReplaceValue refuses it as a mismatch.
  if (numBytes < 0 || (data == nullptr && numBytes > 0)) return B_BAD_VALUE;
  if (type == B_MESSAGE_TYPE) {
    BMessage nested;
    // Parsed into a separate message first, so damaged bytes leave the old value untouched.
    if (nested.Unflatten(static_cast<const char*>(data), numBytes) != B_OK) return B_BAD_VALUE;
    return ReplaceMessage(name, index, &nested);
  }
  if (!HasValidForm(type, static_cast<const uint8*>(data), numBytes)) return B_BAD_VALUE;
  return ReplaceValue(name, type, index, data, numBytes);
}

// Answers false for a null name, an unknown name, another type or an index out of range, without
// saying which. The negative test has to come before the cast, which would turn -1 into a huge
// number.
bool BMessage::HasData(const char* name, type_code type, int32 index) const {
  const Field* field = FindField(name);
  return field != nullptr && (type == B_ANY_TYPE || field->type == type) && index >= 0 &&
         static_cast<size_t>(index) < field->values.size();
}

// The typed Has methods test the field's type exactly and convert nothing: an int32 field is not
// reported by HasInt64.
bool BMessage::HasString(const char* name, int32 index) const {
  return HasData(name, B_STRING_TYPE, index);
}
bool BMessage::HasInt8(const char* name, int32 index) const {
  return HasData(name, B_INT8_TYPE, index);
}
bool BMessage::HasInt16(const char* name, int32 index) const {
  return HasData(name, B_INT16_TYPE, index);
}
bool BMessage::HasInt32(const char* name, int32 index) const {
  return HasData(name, B_INT32_TYPE, index);
}
bool BMessage::HasInt64(const char* name, int32 index) const {
  return HasData(name, B_INT64_TYPE, index);
}
bool BMessage::HasBool(const char* name, int32 index) const {
  return HasData(name, B_BOOL_TYPE, index);
}
bool BMessage::HasFloat(const char* name, int32 index) const {
  return HasData(name, B_FLOAT_TYPE, index);
}
bool BMessage::HasDouble(const char* name, int32 index) const {
  return HasData(name, B_DOUBLE_TYPE, index);
}
bool BMessage::HasRect(const char* name, int32 index) const {
  return HasData(name, B_RECT_TYPE, index);
}
bool BMessage::HasPoint(const char* name, int32 index) const {
  return HasData(name, B_POINT_TYPE, index);
}
bool BMessage::HasRef(const char* name, int32 index) const {
  return HasData(name, B_REF_TYPE, index);
}
bool BMessage::HasMessage(const char* name, int32 index) const {
  return HasData(name, B_MESSAGE_TYPE, index);
}
bool BMessage::HasPointer(const char* name, int32 index) const {
  return HasData(name, B_POINTER_TYPE, index);
}

status_t BMessage::RemoveData(const char* name, int32 index) {
  if (!ValidName(name)) return B_BAD_VALUE;
  Field* field = FindField(name);
  if (field == nullptr) return B_NAME_NOT_FOUND;
  if (index < 0 || static_cast<size_t>(index) >= field->values.size()) return B_BAD_INDEX;
  // Later values move down by one: after index 0 is removed from 10, 20, 30, index 0 holds 20. To
  // remove several by index, go from the highest down.
  field->values.erase(field->values.begin() + index);
  // A field without values must not remain, as AddValue reads the first value and ReadFlattened
  // refuses a count of 0.
  if (field->values.empty()) return RemoveName(name);
  return B_OK;
}

status_t BMessage::RemoveName(const char* name) {
  if (!ValidName(name)) return B_BAD_VALUE;
  for (auto it = fields_.begin(); it != fields_.end(); ++it) {
    if (it->name == name) {
      // Names are unique, so one erase is enough; return at once, because the erase has made the
      // iterator invalid. The other fields keep their order.
      fields_.erase(it);
      return B_OK;
    }
  }
  return B_NAME_NOT_FOUND;
}

// ---- Byte form ---------------------------------------------------------------

ssize_t BMessage::ComputeFlattenedSize(int32 depth) const {
  // The outermost message has depth 1. ReadFlattened applies the same limit, so a message nested
  // too deeply fails here instead of producing bytes that cannot be read back.
  if (depth > kMaxNestingDepth) return B_BAD_VALUE;
  // Summed in 64 bits, so that a total beyond 32 bits is noticed and does not wrap around.
  uint64 size = kHeaderSize;
  for (const Field& field : fields_) {
    // Must skip the same fields as WriteFlattened, or the measured size would not match what is
    // written.
    if (field.type == B_POINTER_TYPE) continue;
    // Type, flags, name length and value count take 4 bytes each. A message with a single int32
    // named "n" comes to 20 + 16 + 1 + 4 + 4 = 45 bytes.
    size += 16 + field.name.size();
    for (const MessageValue& value : field.values) {
      size += kValueLengthSize;
      if (value.message) {
        ssize_t nested = value.message->ComputeFlattenedSize(depth + 1);
        if (nested < 0) return nested;
        size += static_cast<uint64>(nested);
      } else {
        size += value.bytes.size();
      }
    }
    // Lengths and the body size are written as 32-bit numbers, so a larger message has no byte
    // form.
    if (size > UINT32_MAX) return B_BAD_VALUE;
  }
  return static_cast<ssize_t>(size);
}

ssize_t BMessage::FlattenedSize() const { return ComputeFlattenedSize(1); }

// Appends to out, which already holds the outer message when called for a nested one; hence the
// remembered start. It checks no limits itself, so a caller must first have got a size from
// ComputeFlattenedSize.
void BMessage::WriteFlattened(std::string* out) const {
  size_t start = out->size();
  // The count stands in the header, before the fields, so it has to be known beforehand and must
  // leave out the pointers.
  uint32 fieldCount = 0;
  for (const Field& field : fields_) {
    if (field.type != B_POINTER_TYPE) fieldCount++;
  }
  out->append(reinterpret_cast<const char*>(kMagic), sizeof(kMagic));
  PutU16(out, kFormatVersion);
  PutU16(out, 0);
  PutU32(out, what);
  PutU32(out, fieldCount);
  // Remember the position, not a pointer: the string may move its storage as it grows.
  size_t bodySizeAt = out->size();
  PutU32(out, 0);  // body size, filled in below
  for (const Field& field : fields_) {
    if (field.type == B_POINTER_TYPE) continue;
    PutU32(out, field.type);
    PutU32(out, field.fixedSize ? kFieldFixedSize : 0);
    PutU32(out, static_cast<uint32>(field.name.size()));
    out->append(field.name);
    PutU32(out, static_cast<uint32>(field.values.size()));
    for (const MessageValue& value : field.values) {
      if (value.message) {
        size_t lengthAt = out->size();
        // Reserve room for the length, which is known only after the nested message has been
        // written, and fill it in afterwards. The replacement is also 4 bytes, so nothing behind
        // it shifts.
        PutU32(out, 0);
        size_t nestedStart = out->size();
        value.message->WriteFlattened(out);
        uint32 length = static_cast<uint32>(out->size() - nestedStart);
        std::string encoded = EncodeLE(length, 4);
        out->replace(lengthAt, 4, encoded);
      } else {
        PutU32(out, static_cast<uint32>(value.bytes.size()));
        out->append(value.bytes);
      }
    }
  }
  // Counts from this message's own start and without its header: for the 45-byte message above it
  // is 25.
  uint32 bodySize = static_cast<uint32>(out->size() - start - kHeaderSize);
  out->replace(bodySizeAt, 4, EncodeLE(bodySize, 4));
}

status_t BMessage::Flatten(std::string* out) const {
  if (out == nullptr) return B_BAD_VALUE;
  // Measure before clearing, so that a message too deep or too large leaves out as it was.
  ssize_t size = FlattenedSize();
  if (size < 0) return static_cast<status_t>(size);
  out->clear();
  out->reserve(size);
  WriteFlattened(out);
  return B_OK;
}

// Flattens into a temporary string first, so the buffer is written only if everything fits.
// FlattenedSize tells how large it must be; a larger one is accepted and its tail left alone.
status_t BMessage::Flatten(char* buffer, ssize_t size) const {
  if (buffer == nullptr) return B_BAD_VALUE;
  std::string bytes;
  status_t status = Flatten(&bytes);
  if (status != B_OK) return status;
  if (size < static_cast<ssize_t>(bytes.size())) return B_BAD_VALUE;
  memcpy(buffer, bytes.data(), bytes.size());
  return B_OK;
}

status_t BMessage::Flatten(BDataIO* stream, ssize_t* size) const {
  if (stream == nullptr) return B_BAD_VALUE;
  std::string bytes;
  status_t status = Flatten(&bytes);
  if (status != B_OK) return status;
  size_t written = 0;
  // A stream may take fewer bytes than offered, so go on from where it stopped. If an error comes
  // midway, the part already written stays in the stream.
  while (written < bytes.size()) {
    ssize_t result = stream->Write(bytes.data() + written, bytes.size() - written);
    if (result < 0) return static_cast<status_t>(result);
    // Taking nothing without an error would keep this loop going forever, so it counts as a
    // failure.
    if (result == 0) return B_IO_ERROR;
    written += static_cast<size_t>(result);
  }
  if (size) *size = static_cast<ssize_t>(written);
  return B_OK;
}

// Parses one message that must fill data exactly. Everything is collected in local variables and
// assigned at the end, so a failure at any point leaves this message unchanged.
status_t BMessage::ReadFlattened(const uint8* data, size_t size, int32 depth) {
  // Bounds the recursion, so that deeply nested input cannot use up the stack.
  if (depth > kMaxNestingDepth) return B_BAD_DATA;
  Reader reader(data, size);
  const uint8* magic;
  uint16 version, headerFlags;
  uint32 whatCode, fieldCount, bodySize;
  if (!reader.ReadBytes(sizeof(kMagic), &magic) || memcmp(magic, kMagic, sizeof(kMagic)) != 0)
    return B_BAD_DATA;
  if (!reader.ReadU16(&version) || version != kFormatVersion) return B_BAD_DATA;
  if (!reader.ReadU16(&headerFlags) || headerFlags != 0) return B_BAD_DATA;
  if (!reader.ReadU32(&whatCode) || !reader.ReadU32(&fieldCount) || !reader.ReadU32(&bodySize))
    return B_BAD_DATA;
  // The body must end where the input ends; both missing and surplus bytes are refused.
  if (bodySize != reader.Remaining()) return B_BAD_DATA;
  // A field takes at least 20 bytes, so a body of 100 can hold no more than 5. This turns down an
  // impossible count before any field is parsed.
  if (fieldCount > reader.Remaining() / kSmallestField) return B_BAD_DATA;

  std::vector<Field> fields;
  for (uint32 i = 0; i < fieldCount; i++) {
    Field field;
    uint32 flags, nameLength, valueCount;
    const uint8* name;
    if (!reader.ReadU32(&field.type) || !reader.ReadU32(&flags)) return B_BAD_DATA;
    // Pointers mean nothing outside the process that stored them, and B_ANY_TYPE is only a
    // wildcard, so neither may arrive in flattened input.
    if ((flags & ~kFieldFixedSize) != 0 || field.type == B_POINTER_TYPE || field.type == B_ANY_TYPE)
      return B_BAD_DATA;
    field.fixedSize = (flags & kFieldFixedSize) != 0;
    if (!reader.ReadU32(&nameLength) || !reader.ReadBytes(nameLength, &name)) return B_BAD_DATA;
    // Lookups take C strings, so a name with a zero byte inside could never be found by its full
    // name.
    if (memchr(name, '\0', nameLength) != nullptr) return B_BAD_DATA;
    field.name.assign(reinterpret_cast<const char*>(name), nameLength);
    for (const Field& earlier : fields) {
      // FindField stops at the first match, so a second field with the same name would be out of
      // reach.
      if (earlier.name == field.name) return B_BAD_DATA;
    }
    // At least one value is required, as the rest of the code expects, and each needs 4 bytes for
    // its length, which limits the count: 40 remaining bytes allow at most 10 values.
    if (!reader.ReadU32(&valueCount) || valueCount == 0 ||
        valueCount > reader.Remaining() / kValueLengthSize)
      return B_BAD_DATA;
    for (uint32 v = 0; v < valueCount; v++) {
      uint32 length;
      const uint8* bytes;
      if (!reader.ReadU32(&length) || !reader.ReadBytes(length, &bytes)) return B_BAD_DATA;
      if (field.fixedSize && v > 0 && length != field.values.front().bytes.size())
        return B_BAD_DATA;
      MessageValue value;
      if (field.type == B_MESSAGE_TYPE) {
        value.message = std::make_unique<BMessage>();
        // The nested parser sees just its own bytes, so its test of the body size also proves that
        // the length given here is right.
        status_t status = value.message->ReadFlattened(bytes, length, depth + 1);
        if (status != B_OK) return status;
      } else {
        // The same test as in AddData, so the Find methods can rely on the form of a value however
        // it came in.
        if (!HasValidForm(field.type, bytes, length)) return B_BAD_DATA;
        value.bytes.assign(reinterpret_cast<const char*>(bytes), length);
      }
      field.values.push_back(std::move(value));
    }
    fields.push_back(std::move(field));
  }
  // Bytes left after the last field mean that the field count and the body size disagree.
  if (reader.Remaining() != 0) return B_BAD_DATA;
  what = whatCode;
  fields_ = std::move(fields);
  return B_OK;
}

status_t BMessage::Unflatten(const char* buffer, size_t size) {
  if (buffer == nullptr) return B_BAD_VALUE;
  // Parse into a fresh message, so that a failure keeps the old contents. On success the whole
  // message is replaced, its reply target included, and since the fields are copies, buffer may
  // even point into this message.
  BMessage parsed;
  status_t status = parsed.ReadFlattened(reinterpret_cast<const uint8*>(buffer), size, 1);
  if (status != B_OK) return status;
  *this = std::move(parsed);
  return B_OK;
}

namespace {

// Reads up to size bytes; returns the count read (short at the end of the
// stream) or a negative status.
ssize_t ReadFully(BDataIO* stream, void* buffer, size_t size) {
  size_t done = 0;
  while (done < size) {
    // A read may return fewer bytes than asked for although more will follow, so keep asking until
    // the buffer is full or the stream ends.
    ssize_t result = stream->Read(static_cast<char*>(buffer) + done, size - done);
    if (result < 0) return result;
    if (result == 0) break;
    done += static_cast<size_t>(result);
  }
  return static_cast<ssize_t>(done);
}

}  // namespace

// Reads the header first to learn the body size, then exactly that many bytes, so whatever follows
// the message stays in the stream for the next read. A failure leaves this message unchanged, but
// the bytes already read are gone from the stream.
status_t BMessage::Unflatten(BDataIO* stream) {
  if (stream == nullptr) return B_BAD_VALUE;
  std::string bytes(kHeaderSize, '\0');
  ssize_t result = ReadFully(stream, bytes.data(), kHeaderSize);
  if (result < 0) return static_cast<status_t>(result);
  // Check the magic before using the size, so that a stream holding something else is given up
  // after 20 bytes.
  if (static_cast<size_t>(result) != kHeaderSize ||
      memcmp(bytes.data(), kMagic, sizeof(kMagic)) != 0)
    return B_BAD_DATA;
  // The body size is the header's last number, after 4 + 2 + 2 + 4 + 4 = 16 bytes.
  uint64 bodySize = GetLE(reinterpret_cast<const uint8*>(bytes.data()) + 16, 4);
  // Grow the buffer only as bytes actually arrive, so that a damaged size
  // cannot make us allocate what the stream does not hold.
  while (bytes.size() - kHeaderSize < bodySize) {
    // A full chunk, or what is left for the last one: a body of 150000 bytes is read as 65536,
    // 65536 and 18928.
    size_t chunk = std::min<uint64>(kStreamChunk, bodySize - (bytes.size() - kHeaderSize));
    size_t before = bytes.size();
    bytes.resize(before + chunk);
    // Ask for data() again after the resize, which may have moved the bytes.
    result = ReadFully(stream, bytes.data() + before, chunk);
    if (result < 0) return static_cast<status_t>(result);
    // The stream ended before the announced body was complete.
    if (static_cast<size_t>(result) != chunk) return B_BAD_DATA;
  }
  // Version, flags and fields are checked there, by the same parser that handles bytes in memory.
  return Unflatten(bytes.data(), bytes.size());
}

// ---- Replies and debugging --------------------------------------------------

void BMessage::PrintToStream() const {
  Print(0);
  // Flush now, so that the text is not held in the buffer when output from elsewhere follows.
  fflush(stdout);
}

// Prints one line per value, with the field's name and the value's index. The caller has already
// placed the cursor, so the opening line is not indented; that lets a nested message start right
// after "name[0] = ".
void BMessage::Print(int indent) const {
  printf("BMessage(");
  PrintCode(what);
  printf(") {\n");
  for (const Field& field : fields_) {
    for (size_t i = 0; i < field.values.size(); i++) {
      const MessageValue& value = field.values[i];
      const uint8* bytes = reinterpret_cast<const uint8*>(value.bytes.data());
      // An empty string padded to a width of indent + 2 produces the leading spaces.
      printf("%*s%s[%zu] = ", indent + 2, "", field.name.c_str(), i);
      const char* typeName = TypeName(field.type);
      switch (field.type) {
        case B_STRING_TYPE:
          // The byte count includes the terminator, so "abc" is shown with 4 bytes.
          printf("string(\"%s\", %zu bytes)\n", value.bytes.c_str(), value.bytes.size());
          break;
        case B_INT8_TYPE:
        case B_INT16_TYPE:
        case B_INT32_TYPE:
        case B_INT64_TYPE: {
          size_t width = value.bytes.size();
          uint64 raw = GetLE(bytes, width);
          // Extends the sign from the stored width: for an int8 holding FE, the shift by 56 moves
          // its top bit into bit 63, and shifting back gives -2. The line then reads "int8(-2 or
          // 0xfe)". With 8 bytes the shift is 0.
          int64 signedValue = static_cast<int64>(raw << (64 - 8 * width)) >> (64 - 8 * width);
          printf("%s(%" PRId64 " or 0x%" PRIx64 ")\n", typeName, signedValue, raw);
          break;
        }
        case B_BOOL_TYPE:
          printf("bool(%s)\n", bytes[0] ? "true" : "false");
          break;
        case B_FLOAT_TYPE:
          printf("float(%.4f)\n", BitsFloat(GetLE(bytes, 4)));
          break;
        case B_DOUBLE_TYPE: {
          double number;
          uint64 bits = GetLE(bytes, 8);
          memcpy(&number, &bits, sizeof(number));
          printf("double(%.8f)\n", number);
          break;
        }
        case B_RECT_TYPE:
          printf("BRect(l:%.1f, t:%.1f, r:%.1f, b:%.1f)\n", BitsFloat(GetLE(bytes, 4)),
                 BitsFloat(GetLE(bytes + 4, 4)), BitsFloat(GetLE(bytes + 8, 4)),
                 BitsFloat(GetLE(bytes + 12, 4)));
          break;
        case B_POINT_TYPE:
          printf("BPoint(x:%.1f, y:%.1f)\n", BitsFloat(GetLE(bytes, 4)),
                 BitsFloat(GetLE(bytes + 4, 4)));
          break;
        case B_REF_TYPE:
          // The stored name has no terminator of its own; c_str() supplies the zero that ends it.
          printf("entry_ref(device=%" PRIu64 ", directory=%" PRIu64 ", name=\"%s\")\n",
                 GetLE(bytes, 8), GetLE(bytes + 8, 8), value.bytes.c_str() + kRefHeadSize);
          break;
        case B_POINTER_TYPE: {
          void* pointer;
          // Pointers are in the machine's own byte order, so they are copied directly and do not
          // go through GetLE.
          memcpy(&pointer, bytes, sizeof(pointer));
          printf("pointer(%p)\n", pointer);
          break;
        }
        case B_MESSAGE_TYPE:
          // Two spaces deeper, so the nested closing brace lines up with the start of this value's
          // line.
          value.message->Print(indent + 2);
          break;
        default:
          // An application's own type has no known layout, so show just its code and size.
          PrintCode(field.type);
          printf(", %zu bytes\n", value.bytes.size());
          break;
      }
    }
  }
  printf("%*s}\n", indent, "");
}
