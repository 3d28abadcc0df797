#include "playback/StreamDump.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "playback/FrameQueue.h"
#include "tests/support/TempDir.h"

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

void PutChunk(FrameQueue& queue, const std::vector<uint8_t>& bytes, uint8_t mark) {
  ByteBuffer packet(bytes.data(), static_cast<int32_t>(bytes.size()));
  ASSERT_TRUE(queue.PutChunk(static_cast<int32_t>(bytes.size()), packet, mark));
}

TEST(StreamDumpTest, RecordsAreMarkLittleEndianLengthAndBytes) {
  TempDir documents;
  StreamDump dump(documents.Path());
  const std::vector<uint8_t> start = Bytes(1200, 3);
  ASSERT_TRUE(dump.Append(start.data(), 1200, 0));
  ASSERT_TRUE(dump.Append(nullptr, 0, 1));

  std::vector<uint8_t> expected = Record(0, start);
  EXPECT_EQ(expected[1], 0xB0);
  EXPECT_EQ(expected[2], 0x04);
  const std::vector<uint8_t> empty = {0x01, 0x00, 0x00, 0x00, 0x00};
  expected.insert(expected.end(), empty.begin(), empty.end());
  EXPECT_EQ(ReadFileBytes(documents.File("videodata.264")), expected);
}

// Two program runs, each with a queue of its own over the same documents folder: the file holds the
// records of both, the first run's first.
TEST(StreamDumpTest, FrameQueueAppendsAcrossRuns) {
  TempDir documents;
  const std::vector<uint8_t> first = Bytes(70, 1);
  const std::vector<uint8_t> second = Bytes(65535, 2);
  const std::vector<uint8_t> third = Bytes(3, 9);
  {
    FrameQueue run(documents.Path());
    PutChunk(run, first, FrameQueue::kMarkVideoStart);
    PutChunk(run, second, FrameQueue::kMarkVideoNext);
  }
  {
    FrameQueue run(documents.Path());
    PutChunk(run, third, FrameQueue::kMarkVideoStart);
  }
  std::vector<uint8_t> expected = Record(0, first);
  for (const std::vector<uint8_t>& record : {Record(1, second), Record(0, third)}) {
    expected.insert(expected.end(), record.begin(), record.end());
  }
  EXPECT_EQ(ReadFileBytes(documents.File("videodata.264")), expected);
}

TEST(StreamDumpTest, MissingDocumentsFolderIsMade) {
  TempDir home;
  const std::string folder = home.File("fresh/account/Documents");
  FrameQueue queue(folder);
  PutChunk(queue, Bytes(10, 0), FrameQueue::kMarkVideoStart);
  EXPECT_EQ(queue.DumpFilePath(), folder + "/videodata.264");
  EXPECT_EQ(ReadFileBytes(folder + "/videodata.264"), Record(0, Bytes(10, 0)));
}

TEST(StreamDumpTest, UnwritableDumpSkipsTheRecordButKeepsTheChunk) {
  TempDir home;
  WriteFileBytes(home.File("blocker"), "not a folder");
  FrameQueue queue(home.File("blocker/Documents"));
  PutChunk(queue, Bytes(10, 0), FrameQueue::kMarkVideoStart);
  EXPECT_EQ(queue.ChunkCount(), 1U);
  StreamDump dump(home.File("blocker/Documents"));
  EXPECT_FALSE(dump.Append(Bytes(1, 0).data(), 1, 0));
}

}  // namespace
