#include "playback/FrameQueue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "tests/support/ThreadWatch.h"
#include "tests/support/WaitUntil.h"
#include "wire/WireMessages.h"

namespace {

constexpr int32_t kPlayerBufferBytes = 102400;

// Byte i is seed + 7 * i modulo 256, so seed 3 gives 3, 10, 17. The values repeat only after 256
// bytes, so a copy shifted by a few bytes fails the comparison.
std::vector<uint8_t> Pattern(int32_t n, uint8_t seed) {
  std::vector<uint8_t> bytes(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) {
    bytes[static_cast<size_t>(i)] = static_cast<uint8_t>(seed + i * 7);
  }
  return bytes;
}

bool Put(FrameQueue& queue, const std::vector<uint8_t>& bytes, uint8_t mark = wire::kMarkVideoNext) {
  return queue.PutChunk(bytes.data(), static_cast<int32_t>(bytes.size()), mark);
}

void PutFrameValues(FrameQueue& queue, uint32_t a, uint32_t b, uint32_t c) {
  queue.PutFrameValues(wire::FrameValues{{a, b, c}});
}

wire::SystemPacketFields SystemPacket(uint16_t width, uint16_t height, uint32_t bitRate = 524288, uint8_t fps = 25) {
  return wire::SystemPacketFields{bitRate, width, height, fps};
}

class FrameQueueTest : public ::testing::Test {
 protected:
  FrameQueue m_queue;
  std::vector<uint8_t> m_buffer = std::vector<uint8_t>(kPlayerBufferBytes, 0xEE);
};

TEST_F(FrameQueueTest, ChunksComeOutInOrderWithTheirLengthsAndTags) {
  const std::vector<std::vector<uint8_t>> chunks = {Pattern(1200, 1), Pattern(0, 0), Pattern(65535, 3), Pattern(1, 9)};
  PutFrameValues(m_queue, 1, 2, 7);
  ASSERT_TRUE(Put(m_queue, chunks[0], wire::kMarkVideoStart));
  ASSERT_TRUE(Put(m_queue, chunks[1]));
  PutFrameValues(m_queue, 1, 2, 9);
  ASSERT_TRUE(Put(m_queue, chunks[2]));
  ASSERT_TRUE(Put(m_queue, chunks[3]));
  // A tag is fixed when its chunk is put: the first two chunks keep 7, although 9 was set before
  // anything was popped.
  const uint32_t expectedTags[] = {7, 7, 9, 9};

  for (size_t i = 0; i < chunks.size(); ++i) {
    // Both outputs start with values no chunk here has, so a pop that forgets to write one of them
    // is noticed.
    int32_t length = -5;
    uint32_t tag = 12345;
    ASSERT_EQ(m_queue.PopChunk(m_buffer.data(), kPlayerBufferBytes, &length, &tag), 0) << i;
    ASSERT_EQ(length, static_cast<int32_t>(chunks[i].size())) << i;
    EXPECT_EQ(tag, expectedTags[i]) << i;
    EXPECT_TRUE(std::equal(chunks[i].begin(), chunks[i].end(), m_buffer.begin())) << i;
  }
  EXPECT_EQ(m_queue.ChunkCount(), 0U);
}

TEST_F(FrameQueueTest, TagIsZeroBeforeAnyFrameValues) {
  ASSERT_TRUE(Put(m_queue, Pattern(10, 0)));
  int32_t length = 0;
  uint32_t tag = 99;
  ASSERT_EQ(m_queue.PopChunk(m_buffer.data(), kPlayerBufferBytes, &length, &tag), 0);
  EXPECT_EQ(tag, 0U);
}

TEST_F(FrameQueueTest, PopOnAnEmptyQueueLeavesTheOutputsAlone) {
  int32_t length = -5;
  uint32_t tag = 12345;
  EXPECT_EQ(m_queue.PopChunk(m_buffer.data(), kPlayerBufferBytes, &length, &tag), -1);
  EXPECT_EQ(length, -5);
  EXPECT_EQ(tag, 12345U);
  EXPECT_EQ(m_buffer[0], 0xEE);
}

// (A value cut short by the end of its packet never reaches the queue: the agent client drops it.)
TEST_F(FrameQueueTest, ChunkOfALengthNoElementHoldsIsDropped) {
  const std::vector<uint8_t> bytes = Pattern(wire::kMaxElementValueBytes + 1, 0);
  EXPECT_FALSE(m_queue.PutChunk(bytes.data(), wire::kMaxElementValueBytes + 1, wire::kMarkVideoStart));
  EXPECT_FALSE(m_queue.PutChunk(bytes.data(), -1, wire::kMarkVideoStart));
  EXPECT_EQ(m_queue.ChunkCount(), 0U);
  EXPECT_TRUE(m_queue.PutChunk(bytes.data(), 100, wire::kMarkVideoStart));
  EXPECT_EQ(m_queue.ChunkCount(), 1U);
}

TEST_F(FrameQueueTest, KeepsTheLastFrameAndStreamValues) {
  PutFrameValues(m_queue, 1, 2, 3);
  PutFrameValues(m_queue, 4, 5, 6);
  m_queue.PutStreamValues(wire::StreamValues{{11, 12}});
  const wire::FrameValues frameValues = m_queue.GetFrameValues();
  const wire::StreamValues streamValues = m_queue.GetStreamValues();
  EXPECT_EQ(frameValues.values[0], 4U);
  EXPECT_EQ(frameValues.values[1], 5U);
  EXPECT_EQ(frameValues.Tag(), 6U);
  EXPECT_EQ(streamValues.values[0], 11U);
  EXPECT_EQ(streamValues.values[1], 12U);
}

TEST_F(FrameQueueTest, StreamChangedFlagFollowsThePictureSizeOnly) {
  struct Step {
    uint16_t width, height;
    uint32_t bitRate;
    bool raises;
  };
  const Step steps[] = {
      {320, 240, 524288, true},   // first description
      {320, 240, 999999, false},  // same size, other bit rate
      {352, 288, 524288, true},   // new size
      {352, 240, 524288, true},   // new height, same width
      {320, 240, 524288, true},   // new width, same height
      {320, 240, 524288, false},
  };
  // Clearing the flag after every step makes the next answer speak for that step alone. The
  // comparison is with the size put last, not with all sizes seen: 320x240 raises the flag again
  // after 352x240.
  for (const Step& step : steps) {
    m_queue.PutSystemPacket(SystemPacket(step.width, step.height, step.bitRate));
    EXPECT_EQ(m_queue.IsStreamChanged(), step.raises) << step.width << "x" << step.height;
    m_queue.ClearStreamChanged();
  }
  wire::SystemPacketFields stored;
  ASSERT_TRUE(m_queue.GetSystemPacket(&stored));
  EXPECT_EQ(stored.width, 320);
  EXPECT_EQ(stored.height, 240);
  EXPECT_EQ(stored.bitRate, 524288U);
  EXPECT_EQ(stored.frameRate, 25);
}

TEST_F(FrameQueueTest, FirstDescriptionOfSizeZeroRaisesNothing) {
  // A size of zero before any other size counts as no change, yet the description itself is stored
  // and can be fetched.
  m_queue.PutSystemPacket(SystemPacket(0, 0));
  EXPECT_FALSE(m_queue.IsStreamChanged());
  wire::SystemPacketFields stored;
  EXPECT_TRUE(m_queue.GetSystemPacket(&stored));
}

TEST_F(FrameQueueTest, ClearForgetsChunksAndDescriptionButKeepsFrameValues) {
  PutFrameValues(m_queue, 0, 0, 7);
  const wire::SystemPacketFields record = SystemPacket(320, 240);
  m_queue.PutSystemPacket(record);
  ASSERT_TRUE(Put(m_queue, Pattern(50, 0)));
  ASSERT_TRUE(Put(m_queue, Pattern(60, 0)));

  m_queue.Clear();

  EXPECT_EQ(m_queue.ChunkCount(), 0U);
  EXPECT_FALSE(m_queue.IsStreamChanged());
  // Filled with known numbers, because the failing call must not write to it: the width, the
  // second field, has to be 2 still.
  wire::SystemPacketFields stored{1, 2, 3, 4};
  EXPECT_FALSE(m_queue.GetSystemPacket(&stored));
  EXPECT_EQ(stored.width, 2);
  m_queue.PutSystemPacket(record);
  EXPECT_TRUE(m_queue.IsStreamChanged());  // the same size raises the flag again
  ASSERT_TRUE(Put(m_queue, Pattern(5, 0)));
  int32_t length = 0;
  uint32_t tag = 0;
  ASSERT_EQ(m_queue.PopChunk(m_buffer.data(), kPlayerBufferBytes, &length, &tag), 0);
  EXPECT_EQ(tag, 7U);
}

// The decoding thread's idle wait ends as soon as a chunk comes or the wait is cut short, long
// before its time-out; with nothing coming, it times out empty.
TEST_F(FrameQueueTest, WaitForChunkEndsWithAChunkOrAWakeUp) {
  constexpr int32_t kLongMs = 20000;
  EXPECT_FALSE(m_queue.WaitForChunk(1));

  for (const bool byChunk : {true, false}) {
    // The waiter makes its thread id known so that the main thread can see it blocked in a futex
    // call before acting. Without that check the chunk or the wake-up could come before the wait
    // has begun, and waking a sleeping thread would go untested.
    std::atomic<pid_t> waiterId{0};
    // This and the duration need no lock: the waiter writes them before it ends, and they are read
    // only after join.
    bool woken = false;
    std::chrono::steady_clock::duration waited{};
    std::thread waiter([&] {
      waiterId.store(CurrentThreadId());
      const auto start = std::chrono::steady_clock::now();
      woken = m_queue.WaitForChunk(kLongMs);
      waited = std::chrono::steady_clock::now() - start;
    });
    // The chunk or the wake-up comes while the thread waits.
    EXPECT_TRUE(WaitUntil([&] { return waiterId.load() != 0 && IsBlockedIn(waiterId.load(), BlockingCall::kFutex); }));
    if (byChunk) {
      Put(m_queue, Pattern(10, 0));
    } else {
      m_queue.WakeWaiters();
    }
    waiter.join();
    // The return value tells the two endings apart: true for a chunk, false for a mere wake-up.
    EXPECT_EQ(woken, byChunk);
    EXPECT_LT(waited, std::chrono::milliseconds(kLongMs / 2));
    // Removes the chunk of the first round; left in the queue, it would end the second round's
    // wait at once, before any wake-up.
    m_queue.Clear();
  }
  // A chunk already waiting: no wait at all.
  Put(m_queue, Pattern(10, 0));
  EXPECT_TRUE(m_queue.WaitForChunk(kLongMs));
}

// One network thread puts while the decoding thread pops and another thread clears now and then:
// every chunk that comes out is whole and in order.
TEST_F(FrameQueueTest, ConcurrentPutPopAndClearKeepChunksWholeAndOrdered) {
  constexpr int kChunks = 2000;
  constexpr int kAfterClears = 100;  // put once the clearing is over: these all come out
  std::atomic<bool> done{false};
  std::atomic<bool> clearsOver{false};
  std::thread ui([&] {
    for (int i = 0; i < 5; ++i) {
      std::this_thread::sleep_for(std::chrono::microseconds(300));
      m_queue.Clear();
    }
    clearsOver = true;
  });
  std::thread network([&] {
    for (int i = 0; i < kChunks; ++i) {
      // The last 100 chunks wait until the five clears are over. From chunk 1900 on nothing can be
      // thrown away, so the reader must get at least 100 chunks and finish with number 1999.
      if (i == kChunks - kAfterClears) {
        while (!clearsOver) {
          std::this_thread::yield();
        }
      }
      // Each chunk describes itself, so the reader can check it alone: number i sets the length,
      // the fill and the first two bytes. Chunk 700 has 4 + 100 = 104 bytes and begins with 0xBC,
      // 0x02, since 700 is 0x2BC.
      std::vector<uint8_t> bytes(static_cast<size_t>(4 + i % 300), static_cast<uint8_t>(i));
      bytes[0] = static_cast<uint8_t>(i);
      bytes[1] = static_cast<uint8_t>(i >> 8);
      Put(m_queue, bytes);
      if (i % 500 == 0) {
        m_queue.PutSystemPacket(SystemPacket(static_cast<uint16_t>(320 + i), 240));
      }
    }
    done = true;
  });
  int last = -1;
  int popped = 0;
  // The order of the two checks matters: done is set after the last put, so once it reads true the
  // count that follows covers every chunk. Counting first could miss a chunk put in between.
  while (!done || m_queue.ChunkCount() > 0) {
    int32_t length = 0;
    uint32_t tag = 0;
    if (m_queue.PopChunk(m_buffer.data(), kPlayerBufferBytes, &length, &tag) != 0) {
      std::this_thread::yield();
      continue;
    }
    const int index = m_buffer[0] | (m_buffer[1] << 8);
    ASSERT_EQ(length, 4 + index % 300);
    // Greater, not next in line: a clear may leave a gap in the numbers, but must not bring an
    // older chunk back.
    ASSERT_GT(index, last);
    ASSERT_EQ(m_buffer[static_cast<size_t>(length - 1)], static_cast<uint8_t>(index));
    last = index;
    ++popped;
    // The answer is not used; the call makes this thread read the flag while the others put
    // descriptions and clear.
    m_queue.IsStreamChanged();
  }
  network.join();
  ui.join();
  EXPECT_GE(popped, kAfterClears);
  EXPECT_EQ(last, kChunks - 1);
}

}  // namespace
