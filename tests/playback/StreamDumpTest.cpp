#include "playback/StreamDump.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/TempDir.h"

namespace {

// Builds the expected record by hand, without the code under test: the mark, the length with its
// low byte first, then the bytes. 70 bytes with mark 0 start 00 46 00 00 00.
std::vector<uint8_t> Record(uint8_t mark, const std::vector<uint8_t>& bytes) {
  const uint32_t n = static_cast<uint32_t>(bytes.size());
  std::vector<uint8_t> record = {mark, static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8),
                                 static_cast<uint8_t>(n >> 16), static_cast<uint8_t>(n >> 24)};
  record.insert(record.end(), bytes.begin(), bytes.end());
  return record;
}

// Seed 3 gives 3, 16, 29 and so on, modulo 256. As 13 is odd, the pattern repeats only after 256
// bytes, so lost or shifted bytes show in a comparison.
std::vector<uint8_t> Bytes(size_t n, uint8_t seed) {
  std::vector<uint8_t> bytes(n);
  for (size_t i = 0; i < n; ++i) {
    bytes[i] = static_cast<uint8_t>(seed + i * 13);
  }
  return bytes;
}

TEST(StreamDumpTest, RecordsAreMarkLittleEndianLengthAndBytes) {
  TempDir documents;
  StreamDump dump(documents.Path());
  const std::vector<uint8_t> start = Bytes(1200, 3);
  ASSERT_TRUE(dump.Append(start.data(), 1200, 0));
  // No bytes at all, from a null pointer, still make a record: the five header bytes alone.
  ASSERT_TRUE(dump.Append(nullptr, 0, 1));

  std::vector<uint8_t> expected = Record(0, start);
  // 1200 is 0x04B0, so the low byte B0 comes first. This pins the byte order apart from the helper
  // that built the expected record.
  EXPECT_EQ(expected[1], 0xB0);
  EXPECT_EQ(expected[2], 0x04);
  const std::vector<uint8_t> empty = {0x01, 0x00, 0x00, 0x00, 0x00};
  expected.insert(expected.end(), empty.begin(), empty.end());
  EXPECT_EQ(ReadFileBytes(documents.File("videodata.264")), expected);
}

TEST(StreamDumpTest, MissingDocumentsFolderIsMade) {
  TempDir home;
  const std::string folder = home.File("fresh/account/Documents");
  StreamDump dump(folder);
  ASSERT_TRUE(dump.Append(Bytes(10, 0).data(), 10, 0));
  EXPECT_EQ(dump.FilePath(), folder + "/videodata.264");
  EXPECT_EQ(ReadFileBytes(folder + "/videodata.264"), Record(0, Bytes(10, 0)));
}

// The disk fills up in the middle of a record (a file size limit stands in for it): what went in of
// the record is cut off again, so the records before it, and those appended later, all read.
TEST(StreamDumpTest, AWriteCutShortLeavesTheFileAtItsLastWholeRecord) {
  TempDir documents;
  const std::string path = documents.File("videodata.264");
  const std::vector<uint8_t> first = Bytes(300, 1);
  ASSERT_TRUE(StreamDump(documents.Path()).Append(first.data(), 300, 0));
  // The block runs in a child process, so the size limit and the ignored signal end with it. With
  // SIGXFSZ ignored, a write past the limit returns an error instead of killing the child. The
  // limit is the first record (5 + 300), the next header (5) and 600 of its 1200 bytes. Exit code
  // 3 means Append returned false.
  EXPECT_EXIT(
      {
        ::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit {};
        limit.rlim_cur = limit.rlim_max = 305 + 5 + 600;  // room for half of the next record
        ::setrlimit(RLIMIT_FSIZE, &limit);
        const std::vector<uint8_t> second = Bytes(1200, 2);
        std::_Exit(StreamDump(documents.Path()).Append(second.data(), 1200, 1) ? 4 : 3);
      },
      ::testing::ExitedWithCode(3), "");
  EXPECT_EQ(ReadFileBytes(path), Record(0, first));

  const std::vector<uint8_t> third = Bytes(40, 3);
  ASSERT_TRUE(StreamDump(documents.Path()).Append(third.data(), 40, 1));
  std::vector<uint8_t> expected = Record(0, first);
  const std::vector<uint8_t> next = Record(1, third);
  expected.insert(expected.end(), next.begin(), next.end());
  EXPECT_EQ(ReadFileBytes(path), expected);
}

// Short of room on the documents folder's file system, the dump stops, says so once, and goes on
// (saying so) when there is room again.
TEST(StreamDumpTest, ShortOfRoomTheDumpStopsUntilThereIsRoomAgain) {
  constexpr uint64_t kGiB = uint64_t{1} << 30;
  // The steps build on each other, because a pause lasts into the next one: the third is refused
  // silently as the dump has already stopped. Both limits are inclusive: exactly 5 GiB of 100 (5
  // %) and exactly 1 GiB of 10 are enough.
  const struct {
    bool known;
    uint64_t freeBytes, totalBytes;
    bool appended;
    const char* line;  // the start of what standard error gets, or empty
  } steps[] = {
      {true, 10 * kGiB, 100 * kGiB, true, ""},
      {true, kGiB - 1, 100 * kGiB, false, "videodata.264: the stream dump stops: less than 1 GiB or 5 % free"},
      {true, 4 * kGiB, 100 * kGiB, false, ""},  // 4 % free
      {true, 5 * kGiB, 100 * kGiB, true, "videodata.264: the stream dump goes on"},
      {true, kGiB, 10 * kGiB, true, ""},
      {true, kGiB / 2, 2 * kGiB, false, "videodata.264: the stream dump stops"},  // 25 %, but not 1 GiB
      {false, 0, 0, true, "videodata.264: the stream dump goes on"},              // unknown: appended as ever
  };
  TempDir documents;
  StreamDump dump(documents.Path());
  size_t step = 0;
  // Captures step by reference, so each Append is answered from the row the loop has reached.
  dump.SetSpaceQuery([&](int descriptor, uint64_t* freeBytes, uint64_t* totalBytes) {
    EXPECT_GE(descriptor, 0);
    *freeBytes = steps[step].freeBytes;
    *totalBytes = steps[step].totalBytes;
    return steps[step].known;
  });
  std::vector<uint8_t> expected;
  // Uses the outer step, not a new variable, or the query would stay at row 0.
  for (step = 0; step < std::size(steps); ++step) {
    const std::vector<uint8_t> chunk = Bytes(20, static_cast<uint8_t>(step));
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(dump.Append(chunk.data(), 20, 1), steps[step].appended) << "step " << step;
    const std::string said = ::testing::internal::GetCapturedStderr();
    const std::string line = steps[step].line;
    if (line.empty()) {
      EXPECT_EQ(said, "") << "step " << step;
    } else {
      // Searching backwards from position 0 can match only there, so this tests how the text
      // starts.
      EXPECT_EQ(said.rfind(line, 0), 0u) << "step " << step << ": " << said;
      EXPECT_EQ(said.find('\n'), said.size() - 1) << "one line: " << said;
    }
    EXPECT_EQ(dump.IsPausedForSpace(), !steps[step].appended) << "step " << step;
    // Only accepted chunks are expected: steps 0, 3, 4 and 6, four records of 25 bytes. A refused
    // chunk must leave nothing in the file.
    if (steps[step].appended) {
      const std::vector<uint8_t> record = Record(1, chunk);
      expected.insert(expected.end(), record.begin(), record.end());
    }
  }
  EXPECT_EQ(ReadFileBytes(documents.File("videodata.264")), expected);
}

// One writer per file: a second dump of the same file (as a second viewer on the same documents
// folder would make) writes none of its records and says so once; once the first lets go (switched
// off), a second that is switched on anew writes.
TEST(StreamDumpTest, ASecondWriterOfTheFileWritesNoneAndSaysSoOnce) {
  TempDir documents;
  const std::string path = documents.File("videodata.264");
  const std::vector<uint8_t> first = Bytes(30, 1);
  const std::vector<uint8_t> second = Bytes(40, 2);
  StreamDump holder(documents.Path());
  StreamDump other(documents.Path());
  ASSERT_TRUE(holder.Append(first.data(), 30, 0));
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(other.Append(second.data(), 40, 1));
  EXPECT_FALSE(other.Append(second.data(), 40, 1));
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(said.rfind("videodata.264: another process is writing the stream dump " + path, 0), 0u) << said;
  EXPECT_EQ(said.find('\n'), said.size() - 1) << "one line: " << said;
  EXPECT_TRUE(other.IsHeldElsewhere());
  ASSERT_TRUE(holder.Append(first.data(), 30, 1));

  holder.SetEnabled(false);
  EXPECT_FALSE(holder.Append(first.data(), 30, 1)) << "switched off";
  other.SetEnabled(false);
  other.SetEnabled(true);
  EXPECT_TRUE(other.Append(second.data(), 40, 1));
  std::vector<uint8_t> expected = Record(0, first);
  for (const std::vector<uint8_t>& record : {Record(1, first), Record(1, second)}) {
    expected.insert(expected.end(), record.begin(), record.end());
  }
  EXPECT_EQ(ReadFileBytes(path), expected);
}

// The file held open is removed (or replaced) meanwhile: the next record starts it anew.
TEST(StreamDumpTest, AFileRemovedWhileHeldIsStartedAnew) {
  TempDir documents;
  const std::string path = documents.File("videodata.264");
  StreamDump dump(documents.Path());
  ASSERT_TRUE(dump.Append(Bytes(10, 1).data(), 10, 0));
  ASSERT_EQ(std::remove(path.c_str()), 0);
  ASSERT_TRUE(dump.Append(Bytes(12, 2).data(), 12, 1));
  EXPECT_EQ(ReadFileBytes(path), Record(1, Bytes(12, 2)));
}

// The dump is appended to by the network threads of every session and switched on the UI thread:
// records from two threads at once stay whole, one after the other, and a switch meanwhile cuts
// none in two.
TEST(StreamDumpTest, RecordsFromTwoThreadsAtOnceStayWhole) {
  constexpr int kRecords = 200;
  TempDir documents;
  StreamDump dump(documents.Path());
  std::vector<std::thread> writers;
  for (uint8_t mark = 0; mark < 2; ++mark) {
    writers.emplace_back([&dump, mark] {
      for (int i = 0; i < kRecords; ++i) {
        const std::vector<uint8_t> chunk = Bytes(static_cast<size_t>(100 + mark * 50), mark);
        dump.Append(chunk.data(), static_cast<int32_t>(chunk.size()), mark);
      }
    });
  }
  std::thread switcher([&dump] {
    for (int i = 0; i < 20; ++i) {
      dump.SetEnabled(i % 2 == 1);
    }
    dump.SetEnabled(true);
  });
  for (std::thread& writer : writers) {
    writer.join();
  }
  switcher.join();
  const std::vector<uint8_t> file = ReadFileBytes(documents.File("videodata.264"));
  size_t at = 0;
  int records = 0;
  while (at < file.size()) {
    ASSERT_LE(at + 5, file.size());
    const uint8_t mark = file[at];
    ASSERT_LE(mark, 1);
    const uint32_t length = file[at + 1] | (file[at + 2] << 8) | (file[at + 3] << 16) | (uint32_t{file[at + 4]} << 24);
    const std::vector<uint8_t> expected = Record(mark, Bytes(100 + mark * 50u, mark));
    ASSERT_EQ(length, expected.size() - 5) << "record " << records;
    ASSERT_TRUE(std::equal(expected.begin(), expected.end(), file.begin() + static_cast<std::ptrdiff_t>(at)))
        << "record " << records;
    at += expected.size();
    ++records;
  }
  EXPECT_GT(records, 0);
}

}  // namespace
