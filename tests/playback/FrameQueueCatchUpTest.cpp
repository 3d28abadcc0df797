// A frame queue that catches up, between a server that puts the chunks of real H.264 streams (made
// by the ffmpeg command line, cut every way a server may cut them) and a consumer that decodes what
// it takes as the player does: one that keeps up gets every picture in order; one that falls
// behind skips whole pictures to an IDR picture and decodes exactly from there (what ffmpeg
// decodes of the same file, picture for picture), and every picture it never got is counted. A
// stream without an IDR picture to skip to keeps the queue's memory bounded and shows nothing
// until the next one.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "playback/FrameQueue.h"
#include "playback/H264Decoder.h"
#include "playback/PictureMd5.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestMedia.h"
#include "wire/WireMessages.h"

namespace {

constexpr int32_t kBufferBytes = 102400;

struct Case {
  const char* stream;
  TestChunking chunking;
  int putsPerRound;   // the server puts this many chunks ...
  int takesPerRound;  // ... then the consumer takes at most this many
  bool fallsBehind;
};

std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
  return std::string(info.param.stream) + "_" + info.param.chunking.Name() + "_put" +
         std::to_string(info.param.putsPerRound) + "take" + std::to_string(info.param.takesPerRound);
}

// The display indices of the IDR pictures of a stream (an IDR picture is shown after every picture
// decoded before it, so its index is the number of access units before it).
std::set<size_t> IdrPictures(const std::vector<uint8_t>& stream) {
  std::set<size_t> idrs;
  const std::vector<std::vector<uint8_t>> units = SplitAccessUnits(stream);
  for (size_t i = 0; i < units.size(); ++i) {
    const std::vector<uint8_t>& unit = units[i];
    for (size_t at = 0; at + 3 < unit.size(); ++at) {
      if (unit[at] == 0 && unit[at + 1] == 0 && unit[at + 2] == 1 && (unit[at + 3] & 0x1F) == 5) {
        idrs.insert(i);
        break;
      }
    }
  }
  return idrs;
}

// The consumer: takes one chunk and decodes it as the player does.
class Consumer {
 public:
  explicit Consumer(FrameQueue& queue, int width, int height) : m_queue(queue) {
    EXPECT_TRUE(m_decoder.Open(width, height));
  }
  bool TakeOne() {
    FrameQueue::TakenChunk taken;
    if (m_queue.TakeChunk(m_buffer.data(), kBufferBytes, &taken) != 0) {
      return false;
    }
    if (taken.restart) {
      if (taken.wholeBefore) {
        m_decoder.Drain(m_sink);
      } else {
        m_decoder.Restart();
      }
      ++restarts;
    }
    m_decoder.DecodeChunk(m_buffer.data(), taken.length, m_sink, taken.restart ? taken.begin : 0);
    return true;
  }
  void Finish() {
    while (TakeOne()) {
    }
    m_decoder.Drain(m_sink);
  }

  std::vector<std::string> md5s;
  int restarts = 0;

 private:
  FrameQueue& m_queue;
  H264Decoder m_decoder;
  std::vector<uint8_t> m_buffer = std::vector<uint8_t>(kBufferBytes);
  H264Decoder::PictureSink m_sink = [this](const DecodedPicture& picture) { md5s.push_back(PictureMd5(picture)); };
};

class FrameQueueCatchUpTest : public ::testing::TestWithParam<Case> {
 protected:
  FrameQueue m_queue;
};

TEST_P(FrameQueueCatchUpTest, ShowsEveryPictureOrSkipsToAnIdrPictureAndDecodesExactly) {
  const Case& c = GetParam();
  const TestStream stream = SharedTestStream(c.stream);
  ASSERT_FALSE(stream.path.empty());
  const std::vector<std::string> reference = SharedReferenceFrameMd5s(stream);
  ASSERT_FALSE(reference.empty());
  const std::vector<uint8_t> bytes = ReadFileBytes(stream.path);
  const std::set<size_t> idrs = IdrPictures(bytes);
  ASSERT_GE(idrs.size(), 2U) << "the stream needs an IDR picture to skip to";
  std::map<std::string, size_t> indexOf;
  for (size_t i = 0; i < reference.size(); ++i) {
    ASSERT_TRUE(indexOf.emplace(reference[i], i).second) << "pictures must differ";
  }

  m_queue.SetCatchUp(true);
  Consumer consumer(m_queue, stream.width, stream.height);
  const std::vector<std::vector<uint8_t>> chunks = ChunkStream(bytes, c.chunking);
  size_t mostWaiting = 0;
  for (size_t next = 0; next < chunks.size();) {
    for (int i = 0; i < c.putsPerRound && next < chunks.size(); ++i, ++next) {
      ASSERT_TRUE(m_queue.PutChunk(chunks[next].data(), static_cast<int32_t>(chunks[next].size()),
                                   next == 0 ? wire::kMarkVideoStart : wire::kMarkVideoNext));
    }
    mostWaiting = std::max(mostWaiting, m_queue.WaitingPictures());
    for (int i = 0; i < c.takesPerRound && consumer.TakeOne(); ++i) {
    }
  }
  consumer.Finish();

  // Runs of consecutive pictures of ffmpeg's decoding, in order; without B-pictures every run
  // after a skip begins at an IDR picture. (With them, a picture decoded before the skip but shown
  // after pictures that were skipped comes between.)
  const bool reorders = std::string(c.stream) == "qvga" || std::string(c.stream) == "hd";
  size_t expected = 0;
  int jumps = 0;
  for (size_t i = 0; i < consumer.md5s.size(); ++i) {
    const auto found = indexOf.find(consumer.md5s[i]);
    ASSERT_NE(found, indexOf.end()) << "picture " << i << " is none that ffmpeg decodes from the stream";
    if (found->second != expected) {
      EXPECT_GT(found->second, expected) << "picture " << i << " goes back";
      if (!reorders) {
        EXPECT_EQ(idrs.count(found->second), 1U) << "picture " << i << " (" << found->second << ") is no IDR picture";
      }
      ++jumps;
    }
    expected = found->second + 1;
  }
  EXPECT_EQ(expected, reference.size()) << "the stream's last picture is shown";
  if (c.fallsBehind) {
    EXPECT_GE(jumps, 1);
    EXPECT_GE(consumer.restarts, 1);
    EXPECT_GT(m_queue.SkippedPictures(), 0U);
    // Every picture that was not shown is counted; with B-pictures, one held for reordering when a
    // picture cut short made the decoder drop everything goes uncounted.
    EXPECT_LE(m_queue.SkippedPictures(), reference.size() - consumer.md5s.size());
    if (!reorders) {
      EXPECT_GE(consumer.restarts, jumps);
      EXPECT_EQ(m_queue.SkippedPictures(), reference.size() - consumer.md5s.size());
    }
  } else {
    EXPECT_LE(mostWaiting, FrameQueue::kMaxWaitingPictures);
    EXPECT_EQ(consumer.md5s, reference);
    EXPECT_EQ(m_queue.SkippedPictures(), 0U);
    EXPECT_EQ(consumer.restarts, 0);
  }
}

const TestChunking kWhole{TestChunking::Mode::kWhole, 0};
const TestChunking kSplit1000{TestChunking::Mode::kSplit, 1000};
const TestChunking kSplit97{TestChunking::Mode::kSplit, 97};
const TestChunking kSplitLimit{TestChunking::Mode::kSplit, 65535};
const TestChunking kMerge3{TestChunking::Mode::kMerge, 3};
const TestChunking kFixed4096{TestChunking::Mode::kFixed, 4096};
const TestChunking kFixed3{TestChunking::Mode::kFixed, 3};

// "cif" and "fullhd" have no B-pictures, "qvga" and "hd" have; "slices" has four slices a picture;
// "fullhd"'s I-pictures pass 65535 bytes and come in pieces.
INSTANTIATE_TEST_SUITE_P(Chunkings, FrameQueueCatchUpTest,
                         ::testing::Values(Case{"cif", kWhole, 2, 2, false}, Case{"cif", kSplit97, 1, 1, false},
                                           Case{"qvga", kWhole, 1, 1, false}, Case{"fullhd", kSplitLimit, 1, 1, false},
                                           Case{"cif", kWhole, 3, 1, true}, Case{"cif", kSplit1000, 3, 1, true},
                                           Case{"cif", kMerge3, 2, 1, true}, Case{"cif", kFixed4096, 3, 1, true},
                                           Case{"cif", kFixed3, 3, 1, true}, Case{"slices", kWhole, 3, 1, true},
                                           Case{"slices", kSplit97, 3, 1, true}, Case{"qvga", kWhole, 3, 1, true},
                                           Case{"qvga", kFixed4096, 3, 1, true}, Case{"hd", kMerge3, 2, 1, true},
                                           Case{"fullhd", kWhole, 3, 1, true}, Case{"fullhd", kSplitLimit, 3, 1, true},
                                           Case{"fullhd", kFixed4096, 3, 1, true}),
                         CaseName);

// Hand-made access units: what each holds is known to the byte.
std::vector<uint8_t> Unit(bool idr, size_t payload, uint8_t fill) {
  std::vector<uint8_t> unit;
  const auto nal = [&unit](std::initializer_list<uint8_t> head, size_t bytes, uint8_t value) {
    unit.insert(unit.end(), {0, 0, 0, 1});
    unit.insert(unit.end(), head);
    unit.insert(unit.end(), bytes, value);
  };
  if (idr) {
    nal({0x67}, 10, 0x42);  // SPS
    nal({0x68}, 4, 0x43);   // PPS
    nal({0x65, 0x88}, payload, fill);
  } else {
    nal({0x41, 0x9A}, payload, fill);
  }
  return unit;
}

bool Put(FrameQueue& queue, const std::vector<uint8_t>& bytes) {
  return queue.PutChunk(bytes.data(), static_cast<int32_t>(bytes.size()), wire::kMarkVideoNext);
}

// Without an IDR picture to skip to, a consumer that takes nothing never makes the queue hold more
// than its bound: the waiting pictures are dropped, nothing is handed out until an IDR picture
// comes, and that one is handed out from its first byte with the restart mark.
TEST(FrameQueueBoundTest, WithoutAnIdrPictureTheQueueDropsPicturesAndWaitsForTheNext) {
  FrameQueue queue;
  queue.SetCatchUp(true);
  const size_t kPayload = 60000;
  ASSERT_TRUE(Put(queue, Unit(true, kPayload, 0x11)));
  std::vector<uint8_t> buffer(kBufferBytes);
  FrameQueue::TakenChunk taken;
  ASSERT_EQ(queue.TakeChunk(buffer.data(), kBufferBytes, &taken), 0);
  EXPECT_FALSE(taken.restart);

  const size_t pictures = 2 * FrameQueue::kMaxQueuedBytes / kPayload;
  size_t most = 0;
  for (size_t i = 0; i < pictures; ++i) {
    ASSERT_TRUE(Put(queue, Unit(false, kPayload, static_cast<uint8_t>(0x20 + i % 64))));
    most = std::max(most, queue.QueuedBytes());
  }
  EXPECT_LE(most, FrameQueue::kMaxQueuedBytes);
  EXPECT_LE(queue.ChunkCount(), 1U) << "only the picture being received waits";
  EXPECT_EQ(queue.TakeChunk(buffer.data(), kBufferBytes, &taken), -1) << "nothing can be shown without an IDR";
  EXPECT_FALSE(queue.WaitForChunk(0));
  const uint64_t dropped = queue.SkippedPictures();
  EXPECT_GE(dropped, pictures - 1);

  // The IDR picture comes after a non-IDR one, in one chunk: decoding starts at its first byte.
  const std::vector<uint8_t> before = Unit(false, 500, 0x77);
  const std::vector<uint8_t> idr = Unit(true, 900, 0x55);
  std::vector<uint8_t> chunk = before;
  chunk.insert(chunk.end(), idr.begin(), idr.end());
  ASSERT_TRUE(Put(queue, chunk));
  ASSERT_TRUE(queue.WaitForChunk(0));
  ASSERT_EQ(queue.TakeChunk(buffer.data(), kBufferBytes, &taken), 0);
  EXPECT_TRUE(taken.restart);
  EXPECT_EQ(taken.length, static_cast<int32_t>(chunk.size()));
  // The zero before the 3-byte start code belongs to the picture skipped.
  EXPECT_EQ(taken.begin, static_cast<int32_t>(before.size()) + 1);
  EXPECT_EQ(std::vector<uint8_t>(buffer.begin() + taken.begin, buffer.begin() + taken.length),
            std::vector<uint8_t>(idr.begin() + 1, idr.end()));
  EXPECT_EQ(queue.SkippedPictures(), dropped + 2) << "the picture being received and the one before the IDR";
  EXPECT_EQ(queue.ChunkCount(), 0U);
}

// An IDR picture whose start code is cut over three chunks: the skip lands on the chunk that holds
// its first byte, at that byte.
TEST(FrameQueueBoundTest, SkipLandsOnAStartCodeCutOverChunks) {
  FrameQueue queue;
  queue.SetCatchUp(true);
  std::vector<uint8_t> stream;
  for (int i = 0; i < 4; ++i) {
    const std::vector<uint8_t> unit = Unit(i == 0, 300, static_cast<uint8_t>(0x30 + i));
    stream.insert(stream.end(), unit.begin(), unit.end());
  }
  const size_t idrAt = stream.size();
  const std::vector<uint8_t> idr = Unit(true, 300, 0x66);
  stream.insert(stream.end(), idr.begin(), idr.end());
  // Cut so that "00 00" ends one chunk, "01" is a chunk of its own and the header begins the next.
  const size_t cuts[] = {idrAt + 2, idrAt + 3, idrAt + 4};
  size_t from = 0;
  for (size_t cut : cuts) {
    ASSERT_TRUE(Put(queue, std::vector<uint8_t>(stream.begin() + from, stream.begin() + cut)));
    from = cut;
  }
  ASSERT_TRUE(Put(queue, std::vector<uint8_t>(stream.begin() + from, stream.end())));
  EXPECT_EQ(queue.WaitingPictures(), 5U);

  std::vector<uint8_t> buffer(kBufferBytes);
  FrameQueue::TakenChunk taken;
  ASSERT_EQ(queue.TakeChunk(buffer.data(), kBufferBytes, &taken), 0);
  EXPECT_TRUE(taken.restart);
  EXPECT_EQ(taken.length, static_cast<int32_t>(idrAt + 2));
  EXPECT_EQ(taken.begin, static_cast<int32_t>(idrAt + 1)) << "the first 00 of 00 00 01";
  EXPECT_EQ(queue.SkippedPictures(), 4U);
  EXPECT_EQ(queue.WaitingPictures(), 0U) << "the IDR picture was handed out with its first chunk";
}

}  // namespace
