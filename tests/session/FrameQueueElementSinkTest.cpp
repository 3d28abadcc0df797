// The agent clients' video sink: every chunk the frame queue stored goes on into the stream dump as
// its record, in the order received; a chunk the queue refuses is dumped as little as it is queued;
// and the dump's file write is made outside the queue's lock, so the decoding thread never waits for
// the disk.
#include "session/FrameQueueElementSink.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "foundation/Condition.h"
#include "foundation/Lock.h"
#include "playback/FrameQueue.h"
#include "playback/StreamDump.h"
#include "tests/support/TempDir.h"
#include "tests/support/WaitUntil.h"
#include "wire/WireMessages.h"

namespace {

std::vector<uint8_t> Record(uint8_t mark, const std::vector<uint8_t>& bytes) {
  const uint32_t n = static_cast<uint32_t>(bytes.size());
  std::vector<uint8_t> record = {mark, static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8),
                                 static_cast<uint8_t>(n >> 16), static_cast<uint8_t>(n >> 24)};
  record.insert(record.end(), bytes.begin(), bytes.end());
  return record;
}

std::vector<uint8_t> Bytes(size_t n, uint8_t seed) {
  std::vector<uint8_t> bytes(n);
  for (size_t i = 0; i < n; ++i) {
    bytes[i] = static_cast<uint8_t>(seed + i * 13);
  }
  return bytes;
}

void Put(FrameQueueElementSink& sink, const std::vector<uint8_t>& bytes, uint8_t mark) {
  ASSERT_TRUE(sink.PutChunk(bytes.data(), static_cast<int32_t>(bytes.size()), mark));
}

void Append(std::vector<uint8_t>& to, const std::vector<uint8_t>& more) {
  to.insert(to.end(), more.begin(), more.end());
}

// Two program runs, each with a queue and a dump of its own over the same documents folder: the
// file holds the records of both, the first run's first.
TEST(FrameQueueElementSinkTest, DumpsEveryStoredChunkAcrossRuns) {
  TempDir documents;
  const std::vector<uint8_t> first = Bytes(70, 1);
  const std::vector<uint8_t> second = Bytes(65535, 2);
  const std::vector<uint8_t> third = Bytes(3, 9);
  {
    FrameQueue queue;
    StreamDump dump(documents.Path());
    FrameQueueElementSink run(queue, &dump);
    Put(run, first, wire::kMarkVideoStart);
    Put(run, second, wire::kMarkVideoNext);
    EXPECT_EQ(queue.ChunkCount(), 2U);
  }
  {
    FrameQueue queue;
    StreamDump dump(documents.Path());
    FrameQueueElementSink run(queue, &dump);
    Put(run, third, wire::kMarkVideoStart);
  }
  std::vector<uint8_t> expected = Record(0, first);
  Append(expected, Record(1, second));
  Append(expected, Record(0, third));
  EXPECT_EQ(ReadFileBytes(documents.File("videodata.264")), expected);
}

TEST(FrameQueueElementSinkTest, AChunkTheQueueRefusesIsNotDumpedEither) {
  TempDir documents;
  FrameQueue queue;
  StreamDump dump(documents.Path());
  FrameQueueElementSink sink(queue, &dump);
  const std::vector<uint8_t> bytes = Bytes(wire::kMaxElementValueBytes + 1, 0);
  EXPECT_FALSE(sink.PutChunk(bytes.data(), wire::kMaxElementValueBytes + 1, wire::kMarkVideoStart));
  EXPECT_FALSE(sink.PutChunk(bytes.data(), -1, wire::kMarkVideoStart));
  EXPECT_EQ(queue.ChunkCount(), 0U);
  EXPECT_FALSE(FileExists(dump.FilePath()));
  EXPECT_TRUE(sink.PutChunk(bytes.data(), 100, wire::kMarkVideoStart));
  EXPECT_EQ(ReadFileBytes(dump.FilePath()), Record(0, std::vector<uint8_t>(bytes.begin(), bytes.begin() + 100)));
}

TEST(FrameQueueElementSinkTest, AnUnwritableDumpSkipsTheRecordButTheQueueKeepsTheChunk) {
  TempDir home;
  WriteFileBytes(home.File("blocker"), "not a folder");
  FrameQueue queue;
  StreamDump dump(home.File("blocker/Documents"));
  FrameQueueElementSink sink(queue, &dump);
  Put(sink, Bytes(10, 0), wire::kMarkVideoStart);
  EXPECT_EQ(queue.ChunkCount(), 1U);
  EXPECT_FALSE(dump.Append(Bytes(1, 0).data(), 1, 0));
}

// Switched off, the queue still takes every chunk but the dump gets none; switched on again, it
// appends to what was there. Without a dump at all, the queue takes them as well.
TEST(FrameQueueElementSinkTest, WithTheDumpSwitchedOffOrNoneTheQueueStillTakesEveryChunk) {
  TempDir documents;
  FrameQueue queue;
  StreamDump dump(documents.Path());
  FrameQueueElementSink sink(queue, &dump);
  EXPECT_TRUE(dump.IsEnabled());
  Put(sink, Bytes(10, 1), wire::kMarkVideoStart);
  dump.SetEnabled(false);
  EXPECT_FALSE(dump.IsEnabled());
  Put(sink, Bytes(20, 2), wire::kMarkVideoNext);
  EXPECT_EQ(queue.ChunkCount(), 2U);
  EXPECT_EQ(ReadFileBytes(documents.File("videodata.264")), Record(0, Bytes(10, 1)));
  dump.SetEnabled(true);
  Put(sink, Bytes(5, 3), wire::kMarkVideoNext);
  std::vector<uint8_t> expected = Record(0, Bytes(10, 1));
  Append(expected, Record(1, Bytes(5, 3)));
  EXPECT_EQ(ReadFileBytes(documents.File("videodata.264")), expected);

  FrameQueueElementSink undumped(queue, nullptr);
  Put(undumped, Bytes(7, 4), wire::kMarkVideoNext);
  EXPECT_EQ(queue.ChunkCount(), 4U);
  EXPECT_EQ(ReadFileBytes(documents.File("videodata.264")), expected);
}

// The disk holds the network thread in a record's write (the free-space query stands in for a slow
// disk): the decoding thread takes the chunk out of the queue meanwhile, and the queue's other users
// are not held either.
TEST(FrameQueueElementSinkTest, TheDumpsWriteHoldsTheNetworkThreadButNeverTheQueue) {
  TempDir documents;
  FrameQueue queue;
  StreamDump dump(documents.Path());
  Lock lock;
  Condition changed;
  bool inWrite = false;
  bool release = false;
  dump.SetSpaceQuery([&](int, uint64_t*, uint64_t*) {
    LockGuard guard(lock);
    inWrite = true;
    changed.NotifyAll();
    while (!release) {
      changed.Wait(lock);
    }
    return false;  // unknown: appended as ever
  });
  FrameQueueElementSink sink(queue, &dump);
  const std::vector<uint8_t> chunk = Bytes(40, 5);
  std::atomic<bool> put{false};
  std::thread network([&] {
    sink.PutChunk(chunk.data(), 40, wire::kMarkVideoStart);
    put.store(true);
  });
  {
    LockGuard guard(lock);
    ASSERT_TRUE(changed.WaitUntil(lock, Condition::Clock::now() + std::chrono::seconds(10),
                                  [&]() REQUIRES(lock) { return inWrite; }));
  }
  // The write still waits; the chunk is already the decoding thread's to take, and a description
  // and a clear go through as well.
  std::atomic<int32_t> taken{-1};
  std::thread decoding([&] {
    std::vector<uint8_t> buffer(wire::kMaxElementValueBytes);
    int32_t length = 0;
    uint32_t tag = 0;
    if (queue.PopChunk(buffer.data(), wire::kMaxElementValueBytes, &length, &tag) == 0) {
      queue.PutSystemPacket(wire::SystemPacketFields());
      queue.Clear();
      taken.store(length);
    }
  });
  EXPECT_TRUE(WaitUntil([&] { return taken.load() >= 0; }, 10000)) << "the queue waited for the dump's write";
  EXPECT_FALSE(put.load());
  {
    LockGuard guard(lock);
    release = true;
  }
  changed.NotifyAll();
  decoding.join();
  network.join();
  EXPECT_EQ(taken.load(), 40);
  EXPECT_EQ(ReadFileBytes(documents.File("videodata.264")), Record(0, chunk));
}

}  // namespace
