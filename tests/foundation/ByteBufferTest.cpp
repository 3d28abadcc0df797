/*
 * Pins down the size arithmetic and the bounds of ByteBuffer. Once there is storage, capacity is
 * length plus free room plus one spare byte, and the tests follow that sum through appending,
 * reserving and assigning. The reading tests share one rule: a read that asks for more than is
 * left fails as a whole, leaving the position and the caller's variable as they were.
 */
#include "foundation/ByteBuffer.h"

#include <gtest/gtest.h>

#include <cstring>

// The first append gives 2 * (0 + 4 + 1) = 10, with 10 - 4 - 1 = 5 free. The second gives 2 * (10
// + 56 + 1) = 134, with 134 - 60 - 1 = 73 free.
TEST(ByteBufferTest, GrowsToTwiceCapacityPlusAppendPlusOne) {
  ByteBuffer buffer;
  EXPECT_EQ(buffer.Capacity(), 0);
  const uint8_t bytes[56] = {1, 2, 3, 4};
  buffer.Append(bytes, 4);
  EXPECT_EQ(buffer.Capacity(), 10);
  EXPECT_EQ(buffer.Free(), 5);
  buffer.Append(bytes, 56);
  EXPECT_EQ(buffer.Capacity(), 134);
  EXPECT_EQ(buffer.Length(), 60);
  EXPECT_EQ(buffer.Free(), 73);
  EXPECT_EQ(0, std::memcmp(buffer.Data(), bytes, 4));
  EXPECT_EQ(0, std::memcmp(buffer.Data() + 4, bytes, 56));
}

// An append fits only if it is smaller than the free room, so filling the room exactly already
// grows the storage.
TEST(ByteBufferTest, AppendingExactlyTheFreeRoomGrows) {
  ByteBuffer buffer;
  const uint8_t bytes[8] = {9, 9, 9, 9, 9, 9, 9, 9};
  buffer.Append(bytes, 4);  // capacity 10, free 5
  buffer.Append(bytes, 4);  // 4 < 5: fits, free 1
  EXPECT_EQ(buffer.Capacity(), 10);
  EXPECT_EQ(buffer.Free(), 1);
  buffer.Append(bytes, 1);  // 1 is not less than 1: grows
  EXPECT_EQ(buffer.Capacity(), 2 * (10 + 1 + 1));
  EXPECT_EQ(buffer.Length(), 9);
  EXPECT_EQ(buffer.Length() + buffer.Free() + 1, buffer.Capacity());
}

TEST(ByteBufferTest, AppendingItsOwnContentDoublesIt) {
  ByteBuffer buffer;
  buffer.Assign("abc", 3);  // free 0: the append below grows the storage it reads from
  // The source lies in the storage being replaced, so the old bytes must stay readable until they
  // are copied. Capacity goes from 4 to 2 * (4 + 3 + 1) = 16, which leaves 9 free for the next
  // append.
  buffer.Append(buffer.Data(), buffer.Length());
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer.Data()), 6), "abcabc");
  buffer.Append(buffer.Data() + 1, 2);  // fits: no growth
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer.Data()), 8), "abcabcbc");
}

TEST(ByteBufferTest, ReserveAndAssignKeepTheSpareByte) {
  ByteBuffer reserved(16);
  EXPECT_EQ(reserved.Capacity(), 17);
  EXPECT_EQ(reserved.Free(), 16);
  EXPECT_EQ(reserved.Length(), 0);

  ByteBuffer assigned;
  assigned.Assign("abcdef", 6);
  EXPECT_EQ(assigned.Capacity(), 7);
  EXPECT_EQ(assigned.Free(), 0);
  // The spare byte after the content is zero, so assigned text can be read as a C string.
  EXPECT_EQ(assigned.Data()[6], 0);
  assigned.Append("g", 1);  // free is 0, so the next append grows
  EXPECT_EQ(assigned.Capacity(), 2 * (7 + 1 + 1));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(assigned.Data()), 7), "abcdefg");

  assigned.Release();
  EXPECT_EQ(assigned.Capacity(), 0);
  EXPECT_EQ(assigned.Length(), 0);
  EXPECT_EQ(assigned.Data(), nullptr);
}

TEST(ByteBufferTest, ReadPastTheEndFailsWithoutTouchingAnything) {
  ByteBuffer buffer("\x01\x02\x03", 3);
  // A recognisable pattern, to show that the failed read wrote not even part of the value.
  uint32_t value = 0xDEADBEEF;
  EXPECT_EQ(buffer.ReadU32(&value), ByteBuffer::kNotEnoughData);
  EXPECT_EQ(value, 0xDEADBEEFu);
  EXPECT_EQ(buffer.ReadPosition(), 0);
  EXPECT_TRUE(buffer.Overrun());

  uint8_t three[3] = {};
  // The failed four-byte read consumed nothing, so all three bytes are still there for a smaller
  // one.
  EXPECT_EQ(buffer.Read(three, 3), ByteBuffer::kOk);
  EXPECT_EQ(three[2], 3);
  EXPECT_TRUE(buffer.Overrun()) << "reads never clear the overrun flag";
  EXPECT_EQ(buffer.Read(three, 1), ByteBuffer::kNotEnoughData);
}

// The frame queue's chunks are read this way: in place, and past the end not at all.
TEST(ByteBufferTest, ReadInPlacePointsIntoTheBufferOrFailsWithoutTouchingAnything) {
  ByteBuffer buffer("0123456789", 10);
  buffer.Skip(2);
  const uint8_t* bytes = nullptr;
  // From position 2, nine bytes would end at 11, one past the length; the eight asked for below
  // end exactly at 10.
  EXPECT_EQ(buffer.ReadInPlace(&bytes, 9), ByteBuffer::kNotEnoughData);
  EXPECT_EQ(bytes, nullptr);
  EXPECT_EQ(buffer.ReadPosition(), 2);
  EXPECT_TRUE(buffer.Overrun());

  ASSERT_EQ(buffer.ReadInPlace(&bytes, 8), ByteBuffer::kOk);
  EXPECT_EQ(bytes, buffer.Data() + 2);
  EXPECT_EQ(buffer.ReadPosition(), 10);
  // Nothing left, yet a value of no bytes is there.
  EXPECT_EQ(buffer.ReadInPlace(&bytes, 0), ByteBuffer::kOk);
  EXPECT_EQ(bytes, buffer.Data() + 10);
  // A negative count is refused too; it must not move the position backwards.
  EXPECT_EQ(buffer.ReadInPlace(&bytes, -1), ByteBuffer::kNotEnoughData);
}

TEST(ByteBufferTest, SkipIsClampedAtTheLength) {
  ByteBuffer buffer("0123456789", 10);
  buffer.Skip(1000);
  EXPECT_EQ(buffer.ReadPosition(), buffer.Length());
  uint8_t byte = 0;
  EXPECT_EQ(buffer.ReadU8(&byte), ByteBuffer::kNotEnoughData);
}

// From position 5, adding 0x7FFFFFFF overflows a 32-bit int and adding -1 gives 4, so a test of
// position plus count against the length could let both through. The target is a single byte,
// which such a read would overrun.
TEST(ByteBufferTest, HugeReadsCannotWrapTheBoundsTest) {
  ByteBuffer buffer("0123456789", 10);
  buffer.Skip(5);
  uint8_t byte = 0;
  EXPECT_EQ(buffer.Read(&byte, 0x7FFFFFFF), ByteBuffer::kNotEnoughData);
  EXPECT_EQ(buffer.Read(&byte, -1), ByteBuffer::kNotEnoughData);
  EXPECT_EQ(buffer.ReadPosition(), 5);
}
