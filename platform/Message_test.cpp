/*
 * Checks BMessage's typed fields, its flattened byte form and its refusal of damaged input with
 * GoogleTest. One pair of helpers fills a message and verifies its values, and several tests push
 * that message through copying, buffers, streams, truncation and bit flips. Other helpers assemble
 * bytes by hand, which gives the tests a fixed expected form and input that is wrong in one chosen
 * place. The replaced global operator new records the largest request while a flag is on: a test
 * clears the record, raises the flag just around Unflatten, and reads the record afterwards.
 */
#include "platform/Message.h"

// The allocation watch below pairs its own operator new with free().
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <random>
#include <string>

#include "platform/DataIO.h"

// The largest single allocation made while watching, to show that damaged
// counts and lengths never make Unflatten allocate what the input lacks.
static std::atomic<bool> gWatchAllocations{false};
// Has to be reset to 0 before each watch, because the record only grows. It is atomic because the
// operator new below serves every thread of the test program.
static std::atomic<size_t> gLargestAllocation{0};

// Replaces the global operator for the whole test binary, so allocations made inside the standard
// library's containers are seen too. It must not allocate through new itself, or it would call
// itself again.
void* operator new(size_t size) {
  if (gWatchAllocations.load(std::memory_order_relaxed)) {
    size_t largest = gLargestAllocation.load(std::memory_order_relaxed);
    // A failed exchange reloads largest with the current record, so the loop ends either when this
    // size is stored or when another thread has recorded one at least as big.
    while (size > largest && !gLargestAllocation.compare_exchange_weak(largest, size)) {
    }
  }
  // malloc(0) may return null, which the next line would take for exhausted memory, so an empty
  // request asks for one byte.
  void* block = malloc(size == 0 ? 1 : size);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}
void operator delete(void* block) noexcept { free(block); }
// The sized form has to be replaced as well, so that every block from malloc above goes back
// through free whichever form the compiler picks.
void operator delete(void* block, size_t) noexcept { free(block); }

namespace {

// Builds flattened bytes by hand, independently of BMessage::Flatten.
struct Bytes {
  std::string data;
  // Appends the low byte first, so 1 becomes the bytes 01 00. Each cast keeps just the low eight
  // bits. Returning *this lets the calls be chained in the order of the format.
  Bytes& U16(uint16 value) {
    data.push_back(static_cast<char>(value));
    data.push_back(static_cast<char>(value >> 8));
    return *this;
  }
  Bytes& U32(uint32 value) {
    // Shifts of 0, 8, 16 and 24 emit the least significant byte first: 'abcd' is 0x61626364 and
    // comes out as "dcba".
    for (int shift = 0; shift < 32; shift += 8) data.push_back(static_cast<char>(value >> shift));
    return *this;
  }
  // Adds no length and no terminator. A plain literal converts to a string that stops at its first
  // NUL, so callers that need embedded NULs pass a std::string with an explicit length.
  Bytes& Raw(const std::string& raw) {
    data += raw;
    return *this;
  }
};

// Puts the 20-byte header before the body: 4 bytes of magic, 2 of version, 2 of flags, then what,
// field count and body size at 4 bytes each. The body size is always the true one; fieldCount is
// whatever the caller claims, so it can be made to disagree with the body.
std::string Header(uint32 what, uint32 fieldCount, const std::string& body) {
  Bytes header;
  header.Raw("TMSG").U16(1).U16(0).U32(what).U32(fieldCount).U32(body.size());
  return header.data + body;
}

// One field is type, flags, name length, name and value count, then each value behind its own
// length. Names get no NUL here, while string values must bring theirs. Flag 1 marks a field whose
// values share one size, as the int32 fields here do; strings use 0.
std::string Field(type_code type, uint32 flags, const std::string& name,
                  const std::vector<std::string>& values) {
  Bytes field;
  field.U32(type).U32(flags).U32(name.size()).Raw(name).U32(values.size());
  for (const std::string& value : values) field.U32(value.size()).Raw(value);
  return field.data;
}

std::string Flat(const BMessage& message) {
  std::string bytes;
  // EXPECT rather than ASSERT, because ASSERT returns without a value and so cannot be used in a
  // function that returns a string.
  EXPECT_EQ(message.Flatten(&bytes), B_OK);
  return bytes;
}

// Thirteen names go in, in an order the tests depend on: EveryTypeRoundTripsInOrder looks for
// "string" at index 0, "message" at 12 and nothing at 13. A new field needs a matching check in
// ExpectEveryType and new indexes there. Pointers are left out because they do not survive
// flattening.
BMessage MessageWithEveryType() {
  BMessage message('test');
  message.AddString("string", "first");
  message.AddString("string", std::string("second"));
  message.AddString("string", "");
  message.AddInt8("int8", -8);
  message.AddInt16("int16", -1600);
  message.AddInt32("int32", -32);
  message.AddInt32("int32", 0x7fffffff);
  // The low 32 bits of this value are all zero, so a path that cut it to 32 bits would return 0
  // and be noticed.
  message.AddInt64("int64", -(int64(1) << 40));
  message.AddBool("bool", true);
  message.AddBool("bool", false);
  message.AddFloat("float", 1.5f);
  message.AddDouble("double", -2.25e100);
  message.AddRect("rect", BRect(1, 2, 30.5f, 40));
  message.AddPoint("point", BPoint(-3, 4.25f));
  entry_ref ref(0x0803, 1234567890123ull, "a file name");
  message.AddRef("ref", &ref);
  const char raw[] = {0, 1, 2, 3, '\xff'};
  // The last argument, false, allows values of different sizes under one name; the next line adds
  // 2 bytes after these 5.
  message.AddData("raw", 'ZZZZ', raw, sizeof(raw), false);
  message.AddData("raw", 'ZZZZ', raw, 2, false);
  BMessage inner('innr');
  inner.AddString("name", "inside");
  BMessage innermost('deep');
  innermost.AddInt64("n", 99);
  inner.AddMessage("deeper", &innermost);
  message.AddMessage("message", &inner);
  // This second value holds the same message that is also nested inside the first, so one field
  // covers both a nested and a flat message.
  message.AddMessage("message", &innermost);
  return message;
}

// The counterpart of MessageWithEveryType. A failing ASSERT leaves only this function, not the
// test that called it, so the caller carries on with its remaining checks.
void ExpectEveryType(const BMessage& message) {
  EXPECT_EQ(message.what, 'test');
  const char* text;
  std::string string;
  ASSERT_EQ(message.FindString("string", &text), B_OK);
  EXPECT_STREQ(text, "first");
  ASSERT_EQ(message.FindString("string", 1, &string), B_OK);
  EXPECT_EQ(string, "second");
  ASSERT_EQ(message.FindString("string", 2, &string), B_OK);
  EXPECT_EQ(string, "");
  int8 i8;
  int16 i16;
  int32 i32;
  int64 i64;
  ASSERT_EQ(message.FindInt8("int8", &i8), B_OK);
  EXPECT_EQ(i8, -8);
  ASSERT_EQ(message.FindInt16("int16", &i16), B_OK);
  EXPECT_EQ(i16, -1600);
  ASSERT_EQ(message.FindInt32("int32", &i32), B_OK);
  EXPECT_EQ(i32, -32);
  ASSERT_EQ(message.FindInt32("int32", 1, &i32), B_OK);
  EXPECT_EQ(i32, 0x7fffffff);
  ASSERT_EQ(message.FindInt64("int64", &i64), B_OK);
  EXPECT_EQ(i64, -(int64(1) << 40));
  bool flag;
  ASSERT_EQ(message.FindBool("bool", 0, &flag), B_OK);
  EXPECT_TRUE(flag);
  ASSERT_EQ(message.FindBool("bool", 1, &flag), B_OK);
  EXPECT_FALSE(flag);
  float f;
  double d;
  ASSERT_EQ(message.FindFloat("float", &f), B_OK);
  // Exact equality is intended for the floating-point values: a round trip has to return the same
  // value, not a near one.
  EXPECT_EQ(f, 1.5f);
  ASSERT_EQ(message.FindDouble("double", &d), B_OK);
  EXPECT_EQ(d, -2.25e100);
  BRect rect;
  ASSERT_EQ(message.FindRect("rect", &rect), B_OK);
  EXPECT_EQ(rect, BRect(1, 2, 30.5f, 40));
  BPoint point;
  ASSERT_EQ(message.FindPoint("point", &point), B_OK);
  EXPECT_EQ(point, BPoint(-3, 4.25f));
  entry_ref ref;
  ASSERT_EQ(message.FindRef("ref", &ref), B_OK);
  EXPECT_EQ(ref, entry_ref(0x0803, 1234567890123ull, "a file name"));
  const void* data;
  ssize_t size;
  ASSERT_EQ(message.FindData("raw", 'ZZZZ', 0, &data, &size), B_OK);
  // The explicit length of 5 is needed because the data begins with a NUL, at which a plain
  // literal would end.
  EXPECT_EQ(std::string(static_cast<const char*>(data), size), std::string("\0\1\2\3\xff", 5));
  // B_ANY_TYPE finds the field whatever its type. Index 1 is the 2-byte value, which shows that
  // each value keeps its own size.
  ASSERT_EQ(message.FindData("raw", B_ANY_TYPE, 1, &data, &size), B_OK);
  EXPECT_EQ(size, 2);
  BMessage inner, innermost;
  ASSERT_EQ(message.FindMessage("message", &inner), B_OK);
  EXPECT_EQ(inner.what, 'innr');
  ASSERT_EQ(inner.FindString("name", &string), B_OK);
  EXPECT_EQ(string, "inside");
  ASSERT_EQ(inner.FindMessage("deeper", &innermost), B_OK);
  ASSERT_EQ(innermost.FindInt64("n", &i64), B_OK);
  EXPECT_EQ(i64, 99);
  ASSERT_EQ(message.FindMessage("message", 1, &innermost), B_OK);
  EXPECT_EQ(innermost.what, 'deep');
}

TEST(MessageTest, EveryTypeRoundTripsInOrder) {
  BMessage original = MessageWithEveryType();
  // Checking the original first separates a fault in adding or finding from one in copying or
  // flattening.
  ExpectEveryType(original);
  ExpectEveryType(BMessage(original));

  std::string bytes = Flat(original);
  EXPECT_EQ(static_cast<ssize_t>(bytes.size()), original.FlattenedSize());
  BMessage copy;
  ASSERT_EQ(copy.Unflatten(bytes.data(), bytes.size()), B_OK);
  ExpectEveryType(copy);
  // The same message gives the same bytes, field order included.
  EXPECT_EQ(Flat(copy), bytes);
  const char* name;
  type_code type;
  int32 count;
  ASSERT_EQ(copy.GetInfo(B_ANY_TYPE, 0, &name, &type, &count), B_OK);
  EXPECT_STREQ(name, "string");
  EXPECT_EQ(type, B_STRING_TYPE);
  EXPECT_EQ(count, 3);
  // Indexes start at 0, so 12 is the last of the thirteen names and 13 is the first one out of
  // range.
  ASSERT_EQ(copy.GetInfo(B_ANY_TYPE, 12, &name, &type, &count), B_OK);
  EXPECT_STREQ(name, "message");
  EXPECT_EQ(copy.GetInfo(B_ANY_TYPE, 13, &name, &type, &count), B_BAD_INDEX);
}

TEST(MessageTest, FlattenThroughBufferAndStream) {
  BMessage original = MessageWithEveryType();
  ssize_t size = original.FlattenedSize();
  std::string buffer(size, '\0');
  // One byte too few must be refused, and the next line shows that exactly FlattenedSize() bytes
  // are enough.
  EXPECT_EQ(original.Flatten(buffer.data(), size - 1), B_BAD_VALUE);
  ASSERT_EQ(original.Flatten(buffer.data(), size), B_OK);
  EXPECT_EQ(buffer, Flat(original));

  BMallocIO stream;
  ssize_t written = 0;
  ASSERT_EQ(original.Flatten(&stream, &written), B_OK);
  EXPECT_EQ(written, size);
  ASSERT_EQ(original.Flatten(&stream), B_OK);  // two messages back to back
  // Writing left the position at the end of the stream, so it has to go back to the start before
  // anything can be read.
  EXPECT_EQ(stream.Seek(0, SEEK_SET), static_cast<off_t>(0));
  BMessage first, second, third;
  ASSERT_EQ(first.Unflatten(&stream), B_OK);
  ASSERT_EQ(second.Unflatten(&stream), B_OK);
  ExpectEveryType(first);
  ExpectEveryType(second);
  // Both messages have been consumed, so this read starts at the end of the stream. It succeeds in
  // finding that each earlier Unflatten took exactly its own bytes.
  EXPECT_EQ(third.Unflatten(&stream), B_BAD_DATA);
}

// The byte form is a file format: this pins it.
TEST(MessageTest, ByteFormIsStable) {
  // The expected form is 69 bytes: a 20-byte header, 25 bytes for "n" and 24 for "s". The string's
  // value length is 3, since "hi" is stored with its NUL.
  BMessage message('abcd');
  message.AddInt32("n", 7);
  message.AddString("s", "hi");
  std::string expected = Header('abcd', 2,
                                Field(B_INT32_TYPE, 1, "n", {std::string("\7\0\0\0", 4)}) +
                                    Field(B_STRING_TYPE, 0, "s", {std::string("hi\0", 3)}));
  EXPECT_EQ(Flat(message), expected);
  EXPECT_EQ(expected.substr(0, 8), std::string("TMSG\1\0\0\0", 8));
  EXPECT_EQ(expected.substr(8, 4), "dcba");  // what, little-endian
}

// An address means something only inside this process. In memory the pointer can be found at both
// levels, also after the inner message has been added and found again; flattening leaves it out at
// both levels and keeps the other fields.
TEST(MessageTest, PointersStayInProcess) {
  int target = 5;
  BMessage inner('innr');
  inner.AddPointer("pointer", &target);
  inner.AddInt32("kept", 1);
  BMessage message('outr');
  message.AddPointer("pointer", &target);
  message.AddMessage("inner", &inner);

  void* pointer = nullptr;
  ASSERT_EQ(message.FindPointer("pointer", &pointer), B_OK);
  EXPECT_EQ(pointer, &target);
  BMessage found;
  ASSERT_EQ(message.FindMessage("inner", &found), B_OK);
  ASSERT_EQ(found.FindPointer("pointer", &pointer), B_OK);
  EXPECT_EQ(pointer, &target);

  std::string bytes = Flat(message);
  BMessage copy;
  ASSERT_EQ(copy.Unflatten(bytes.data(), bytes.size()), B_OK);
  EXPECT_FALSE(copy.HasPointer("pointer"));
  ASSERT_EQ(copy.FindMessage("inner", &found), B_OK);
  EXPECT_FALSE(found.HasPointer("pointer"));
  EXPECT_TRUE(found.HasInt32("kept"));
  // Only "inner" remains, so the dropped pointer does not leave an empty name behind.
  EXPECT_EQ(copy.CountNames(B_ANY_TYPE), 1);
}

TEST(MessageTest, FindReplaceAndRemoveReportMisuse) {
  BMessage message;
  message.AddInt32("number", 1);
  message.AddInt32("number", 2);
  message.AddString("text", "a");
  int32 number;
  const char* text;
  // The calls run in order while the array is initialized, before any status is compared. All of
  // them are expected to fail and leave the message unchanged, which the checks after the loop
  // rely on. In the "no end" case the size of 6 excludes the literal's own NUL, so the string has
  // no terminator.
  struct Case {
    status_t status;
    status_t expected;
  } cases[] = {
      {message.FindInt32("missing", &number), B_NAME_NOT_FOUND},
      {message.FindInt32("text", &number), B_BAD_TYPE},
      {message.FindString("number", &text), B_BAD_TYPE},
      {message.FindInt32("number", 2, &number), B_BAD_INDEX},
      {message.FindInt32("number", -1, &number), B_BAD_INDEX},
      {message.AddString("number", "x"), B_BAD_TYPE},
      {message.ReplaceInt32("missing", 3), B_NAME_NOT_FOUND},
      {message.ReplaceInt64("number", 3), B_BAD_TYPE},
      {message.ReplaceInt32("number", 5, 3), B_BAD_INDEX},
      {message.RemoveData("number", 9), B_BAD_INDEX},
      {message.RemoveName("missing"), B_NAME_NOT_FOUND},
      {message.AddData("raw", B_INT32_TYPE, "12", 2), B_BAD_VALUE},
      {message.AddData("raw", B_STRING_TYPE, "no end", 6), B_BAD_VALUE},
      {message.AddString(nullptr, "x"), B_BAD_VALUE},
  };
  // The index is printed on failure because the cases have no names.
  for (size_t i = 0; i < std::size(cases); i++) EXPECT_EQ(cases[i].status, cases[i].expected) << i;

  ASSERT_EQ(message.ReplaceInt32("number", 1, 20), B_OK);
  ASSERT_EQ(message.FindInt32("number", 1, &number), B_OK);
  EXPECT_EQ(number, 20);
  ASSERT_EQ(message.ReplaceString("text", "longer text"), B_OK);
  ASSERT_EQ(message.FindString("text", &text), B_OK);
  EXPECT_STREQ(text, "longer text");

  // Removing value 0 moves the later one down, so 20 is now found at index 0.
  ASSERT_EQ(message.RemoveData("number", 0), B_OK);
  ASSERT_EQ(message.FindInt32("number", &number), B_OK);
  EXPECT_EQ(number, 20);
  // This takes the last value, and the name goes with it: only "text" is still counted.
  ASSERT_EQ(message.RemoveData("number"), B_OK);
  EXPECT_FALSE(message.HasInt32("number"));
  EXPECT_EQ(message.CountNames(B_ANY_TYPE), 1);
  ASSERT_EQ(message.RemoveName("text"), B_OK);
  EXPECT_TRUE(message.IsEmpty());
}

TEST(MessageTest, FixedSizeDataKeepsItsSize) {
  BMessage message;
  // Without a final false the field has a fixed size, set by its first value. Here that is 4
  // bytes, so later values of 3 or 2 bytes are refused, both when adding and when replacing.
  ASSERT_EQ(message.AddData("fixed", 'FIXD', "abcd", 4), B_OK);
  EXPECT_EQ(message.AddData("fixed", 'FIXD', "abc", 3), B_BAD_VALUE);
  EXPECT_EQ(message.AddData("fixed", 'FIXD', "wxyz", 4), B_OK);
  EXPECT_EQ(message.ReplaceData("fixed", 'FIXD', 1, "ab", 2), B_BAD_VALUE);
  ASSERT_EQ(message.AddData("loose", 'LOOS', "abcd", 4, false), B_OK);
  EXPECT_EQ(message.AddData("loose", 'LOOS', "a", 1, false), B_OK);
  type_code type;
  bool fixed;
  ASSERT_EQ(message.GetInfo("fixed", &type, &fixed), B_OK);
  EXPECT_EQ(type, 'FIXD');
  EXPECT_TRUE(fixed);
}

TEST(MessageTest, EnumeratesByTypeInInsertionOrder) {
  BMessage message;
  message.AddString("b", "1");
  message.AddInt32("a", 1);
  message.AddString("c", "2");
  EXPECT_EQ(message.CountNames(B_STRING_TYPE), 2);
  EXPECT_EQ(message.CountNames(B_RECT_TYPE), 0);
  char* name;
  type_code type;
  // The index counts only names of the requested type: "b" is 0 and "c" is 1, with the int32 "a"
  // skipped.
  ASSERT_EQ(message.GetInfo(B_STRING_TYPE, 1, &name, &type), B_OK);
  EXPECT_STREQ(name, "c");
  EXPECT_EQ(message.GetInfo(B_STRING_TYPE, 2, &name, &type), B_BAD_INDEX);
  // Two failures are told apart: an index past the matching names gives B_BAD_INDEX, while a type
  // that no field has gives B_BAD_TYPE.
  EXPECT_EQ(message.GetInfo(B_RECT_TYPE, 0, &name, &type), B_BAD_TYPE);
  int32 count;
  EXPECT_EQ(message.GetInfo("none", &type, &count), B_NAME_NOT_FOUND);
}

TEST(MessageTest, NestedMessageMayBeItself) {
  BMessage message('self');
  message.AddInt32("n", 1);
  // The nested copy has to be taken before "copy" is added to the message, so it holds only "n".
  ASSERT_EQ(message.AddMessage("copy", &message), B_OK);
  // The target is also the owner of the data being read, so the result must not be lost while the
  // old content is replaced. Afterwards the message is the earlier snapshot, which has no "copy".
  ASSERT_EQ(message.FindMessage("copy", &message), B_OK);
  EXPECT_EQ(message.what, 'self');
  EXPECT_FALSE(message.HasMessage("copy"));
}

// The leaf counts as one level, so Nested(1) is a bare header and Nested(3) is a leaf inside two
// wrappers. Each wrapper adds 41 bytes, 20 of header and 21 of field, which makes Nested(3) 102
// bytes long.
std::string Nested(int depth) {
  std::string bytes = Header('leaf', 0, "");
  for (int i = 1; i < depth; i++) bytes = Header('nest', 1, Field(B_MESSAGE_TYPE, 0, "m", {bytes}));
  return bytes;
}

TEST(MessageTest, NestingDepthIsBounded) {
  BMessage message;
  // Tests both sides of the limit: the greatest depth is accepted and flattens to the same bytes,
  // and one level more is refused.
  std::string deepest = Nested(BMessage::kMaxNestingDepth);
  ASSERT_EQ(message.Unflatten(deepest.data(), deepest.size()), B_OK);
  EXPECT_EQ(Flat(message), deepest);
  std::string tooDeep = Nested(BMessage::kMaxNestingDepth + 1);
  EXPECT_EQ(message.Unflatten(tooDeep.data(), tooDeep.size()), B_BAD_DATA);

  BMessage outer('nest');
  // Adding a message that is already at the limit works; it is flattening the result that fails.
  // FlattenedSize then returns a negative value, so callers must check it before using it as a
  // size.
  ASSERT_EQ(outer.AddMessage("m", &message), B_OK);
  std::string bytes;
  EXPECT_EQ(outer.Flatten(&bytes), B_BAD_VALUE);
  EXPECT_LT(outer.FlattenedSize(), 0);
}

TEST(MessageTest, EveryTruncationIsRefused) {
  std::string bytes = Flat(MessageWithEveryType());
  // Goes from the empty input up to one byte short of the whole message, so a cut falls inside
  // every header, name, length and value.
  for (size_t length = 0; length < bytes.size(); length++) {
    // A copy of exactly that length, so that reading past it would be seen
    // by the address sanitizer or valgrind.
    std::unique_ptr<char[]> prefix(new char[length + 1]);
    memcpy(prefix.get(), bytes.data(), length);
    BMessage message;
    EXPECT_NE(message.Unflatten(prefix.get(), length), B_OK) << length;
    // The same prefix goes through the stream reader too, which learns that the input has ended
    // only when a read comes up short.
    BMallocIO stream;
    EXPECT_EQ(stream.Write(prefix.get(), length), static_cast<ssize_t>(length));
    EXPECT_EQ(stream.Seek(0, SEEK_SET), static_cast<off_t>(0));
    EXPECT_NE(message.Unflatten(&stream), B_OK) << length;
  }
}

TEST(MessageTest, DamagedBytesAreRefused) {
  const std::string int32Field = Field(B_INT32_TYPE, 1, "n", {std::string(4, '\1')});
  // The offsets used below follow from this layout of 45 bytes: magic at 0, version 4, header
  // flags 6, what 8, field count 12, body size 16, field type 20, field flags 24, name length 28,
  // name 32, value count 33, value length 37 and value 41. Changing the name or the value moves
  // them.
  const std::string good = Header('good', 1, int32Field);
  BMessage check;
  // The undamaged bytes must be accepted first, or the refusals below would prove nothing about
  // the damage.
  ASSERT_EQ(check.Unflatten(good.data(), good.size()), B_OK);

  auto withByte = [&](size_t offset, char value) {
    std::string damaged = good;
    damaged[offset] = value;
    return damaged;
  };
  // Overwrites four bytes in place, so the total length stays the same and only the chosen number
  // is wrong.
  auto withU32 = [&](size_t offset, uint32 value) {
    std::string damaged = good;
    damaged.replace(offset, 4, Bytes().U32(value).data);
    return damaged;
  };
  // Most rows change one property of a valid message. A body size of good.size() - 21 is 24, one
  // less than the real 25. With a name length of 6 the name runs to offset 37, and the value count
  // is then read from offset 38 as 0x01000000. The hand-built rows have correct lengths, so only
  // the type's own rules can refuse them.
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"magic", withByte(0, 'X')},
      {"version", withByte(4, 2)},
      {"header flags", withByte(6, 1)},
      {"field count too large", withU32(12, 2)},
      {"huge field count", withU32(12, 0xffffffff)},
      {"body size too large", withU32(16, good.size())},
      {"body size too small", withU32(16, good.size() - 21)},
      {"trailing bytes", good + "x"},
      {"field flags", withU32(24, 3)},
      {"huge name length", withU32(28, 0xfffffff0)},
      {"name length past value", withU32(28, 6)},
      {"zero value count", withU32(33, 0)},
      {"huge value count", withU32(33, 0x40000000)},
      {"huge value length", withU32(37, 0xffffffff)},
      {"pointer field", withU32(20, B_POINTER_TYPE)},
      {"int32 of 3 bytes", Header('x', 1, Field(B_INT32_TYPE, 1, "n", {"abc"}))},
      {"rect of 8 bytes", Header('x', 1, Field(B_RECT_TYPE, 1, "r", {"abcdefgh"}))},
      {"bool of 0 bytes", Header('x', 1, Field(B_BOOL_TYPE, 1, "b", {""}))},
      {"string without NUL", Header('x', 1, Field(B_STRING_TYPE, 0, "s", {"abc"}))},
      {"empty string value", Header('x', 1, Field(B_STRING_TYPE, 0, "s", {""}))},
      {"short ref", Header('x', 1, Field(B_REF_TYPE, 0, "r", {std::string(15, '\0')}))},
      {"ref name with NUL",
       Header('x', 1, Field(B_REF_TYPE, 0, "r", {std::string(16, '\0') + std::string("a\0b", 3)}))},
      {"name with NUL", Header('x', 1, Field(B_INT8_TYPE, 1, std::string("a\0", 2), {"1"}))},
      {"fixed sizes differ", Header('x', 1, Field('RAWT', 1, "d", {"ab", "abc"}))},
      {"duplicate names", Header('x', 2, int32Field + int32Field)},
      {"garbage nested message", Header('x', 1, Field(B_MESSAGE_TYPE, 0, "m", {"TMSG garbage"}))},
      {"nested message with slack",
       Header('x', 1, Field(B_MESSAGE_TYPE, 0, "m", {Header('in', 0, "") + "z"}))},
  };
  for (const Case& c : cases) {
    // Starts each case with known content, so that a partly applied input would show up in the
    // checks below.
    BMessage message('keep');
    message.AddString("kept", "yes");
    gLargestAllocation = 0;
    // The flag is on only during Unflatten, which keeps the allocations of the test itself and of
    // GoogleTest's messages out of the record.
    gWatchAllocations = true;
    status_t status = message.Unflatten(c.bytes.data(), c.bytes.size());
    gWatchAllocations = false;
    EXPECT_EQ(status, B_BAD_DATA) << c.what;
    // A count such as 0x40000000 would need at least a gigabyte if space were reserved for it
    // before checking how much input is left.
    EXPECT_LT(gLargestAllocation.load(), 4096u) << c.what;
    // A refused input leaves the message as it was.
    EXPECT_EQ(message.what, 'keep') << c.what;
    EXPECT_TRUE(message.HasString("kept")) << c.what;
  }
}

TEST(MessageTest, HugeDeclaredSizesFailWithoutHugeAllocations) {
  // A stream that claims a 4 GiB body but holds a few bytes.
  std::string header =
      Bytes().Raw("TMSG").U16(1).U16(0).U32('huge').U32(0x10000000).U32(0xffffffff).data;
  BMallocIO stream;
  // Here the size cannot be compared with a known input length, as it can with a buffer; the
  // reader finds out only by reading.
  EXPECT_EQ(stream.Write(header.data(), header.size()), static_cast<ssize_t>(header.size()));
  EXPECT_EQ(stream.Write("some bytes", 10), static_cast<ssize_t>(10));
  EXPECT_EQ(stream.Seek(0, SEEK_SET), static_cast<off_t>(0));
  BMessage message;
  gLargestAllocation = 0;
  gWatchAllocations = true;
  status_t status = message.Unflatten(&stream);
  gWatchAllocations = false;
  EXPECT_EQ(status, B_BAD_DATA);
  // The limit is 131136 bytes: the stream may be read in pieces, but the buffer must not grow to
  // the declared size.
  EXPECT_LE(gLargestAllocation.load(), 2 * 65536u + 64);

  // A field that claims a billion values, in a buffer.
  std::string bytes =
      Header('huge', 1, Bytes().U32('RAWT').U32(0).U32(1).Raw("v").U32(1000000000).U32(0).data);
  // Cleared again, since the stream part above may have left a record over the smaller limit used
  // here.
  gLargestAllocation = 0;
  gWatchAllocations = true;
  status = message.Unflatten(bytes.data(), bytes.size());
  gWatchAllocations = false;
  EXPECT_EQ(status, B_BAD_DATA);
  EXPECT_LT(gLargestAllocation.load(), 4096u);
}

TEST(MessageTest, RandomDamageNeverCrashes) {
  std::string good = Flat(MessageWithEveryType());
  // The fixed seed gives the same sequence of damage on each run, so a failing round can be
  // repeated.
  std::mt19937 random(20240601);
  int accepted = 0;
  for (int round = 0; round < 2000; round++) {
    std::string damaged = good;
    int flips = 1 + random() % 4;
    // Flips one bit at a time, one to four per round. Two flips can hit the same bit and cancel
    // out, in which case the input is intact and is rightly accepted.
    for (int i = 0; i < flips; i++) damaged[random() % damaged.size()] ^= 1 << (random() % 8);
    BMessage message;
    if (message.Unflatten(damaged.data(), damaged.size()) == B_OK) {
      // A change inside a value can still be a valid message; it must then
      // flatten to exactly the bytes it came from.
      accepted++;
      EXPECT_EQ(Flat(message), damaged);
    }
  }
  // At least one round must have been refused; otherwise the damage was never noticed.
  EXPECT_LT(accepted, 2000);
}

TEST(MessageTest, DataOfMessageTypeIsAFlattenedMessage) {
  BMessage inner('innr');
  inner.AddInt32("n", 3);
  std::string bytes = Flat(inner);
  BMessage message;
  // Raw data of this type is checked when it is added: a proper flattened message goes in, and
  // "junk" is refused. It comes back unchanged through FindData and as a message through
  // FindMessage.
  ASSERT_EQ(message.AddData("m", B_MESSAGE_TYPE, bytes.data(), bytes.size()), B_OK);
  EXPECT_EQ(message.AddData("m", B_MESSAGE_TYPE, "junk", 4), B_BAD_VALUE);
  const void* data;
  ssize_t size;
  ASSERT_EQ(message.FindData("m", B_MESSAGE_TYPE, &data, &size), B_OK);
  EXPECT_EQ(std::string(static_cast<const char*>(data), size), bytes);
  BMessage found;
  ASSERT_EQ(message.FindMessage("m", &found), B_OK);
  EXPECT_EQ(found.what, 'innr');
}

// This message was built here and never delivered, so it has no sender to answer.
TEST(MessageTest, RepliesNeedARemoteSource) {
  BMessage message('bBkn');
  EXPECT_FALSE(message.IsSourceRemote());
  EXPECT_EQ(message.SendReply('  OK'), B_BAD_REPLY);
}

}  // namespace
