// The live recording behind a real frame queue, fed H.264 made by the ffmpeg command line in the
// chunkings servers use: the file holds every picture from the first IDR picture after the start
// (ffmpeg decodes the same pictures as from the source), whatever the queue's catch-up skipped for
// the screen; the queue's Clear finishes the file; a writer that falls behind ends the recording
// with a finished file; and a recording that cannot be written, or holds no picture, leaves
// nothing that looks finished.
#include "record/LiveRecording.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "playback/FrameQueue.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestMedia.h"
#include "tests/support/UnprivilegedFiles.h"
#include "tests/support/WaitUntil.h"
#include "wire/WireMessages.h"

namespace {

using Result = LiveRecording::Outcome::Result;

bool IsIdr(const std::vector<uint8_t>& unit) {
  for (size_t i = 0; i + 3 < unit.size(); ++i) {
    if (unit[i] == 0 && unit[i + 1] == 0 && unit[i + 2] == 1 && (unit[i + 3] & 0x1F) == 5) {
      return true;
    }
  }
  return false;
}

// The shared 352x288 stream (30 pictures, no B-pictures, an IDR picture every 15), its access
// units and the checksums ffmpeg gives its pictures.
struct Source {
  std::vector<std::vector<uint8_t>> units;
  std::vector<std::string> md5s;
};

const Source& Cif() {
  static const Source source = [] {
    Source s;
    const TestStream stream = SharedTestStream("cif");
    s.units = SplitAccessUnits(ReadFileBytes(stream.path));
    s.md5s = SharedReferenceFrameMd5s(stream);
    return s;
  }();
  return source;
}

// The end handler's report, read by the test thread once `ended` is set.
struct Ending {
  LiveRecording::Outcome outcome;
  std::atomic<int> count{0};
  LiveRecording::EndHandler Handler() {
    return [this](const LiveRecording::Outcome& o) {
      outcome = o;
      count.fetch_add(1);
    };
  }
  bool Wait() {
    return WaitUntil([&] { return count.load() > 0; }, 30000);
  }
};

class LiveRecordingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(Cif().units.size(), 30u);
    ASSERT_EQ(Cif().md5s.size(), 30u);
    m_queue.PutSystemPacket(wire::SystemPacketFields{524288, 352, 288, 25});
  }
  void TearDown() override { m_queue.SetChunkTap(nullptr); }

  // Puts units [from, to) of the source into the queue, cut by the chunking; the first chunk of the
  // stream is its VideoStart.
  void Put(size_t from, size_t to, const TestChunking& chunking = TestChunking()) {
    std::vector<uint8_t> bytes;
    for (size_t i = from; i < to; ++i) {
      bytes.insert(bytes.end(), Cif().units[i].begin(), Cif().units[i].end());
    }
    for (const std::vector<uint8_t>& chunk : ChunkStream(bytes, chunking)) {
      ASSERT_TRUE(m_queue.PutChunk(chunk.data(), static_cast<int32_t>(chunk.size()),
                                   m_first ? wire::kMarkVideoStart : wire::kMarkVideoNext));
      m_first = false;
    }
  }
  std::string Start(LiveRecording& recording, const std::string& name = "clip.mp4") {
    const std::string path = m_folder.File(name);
    LiveRecording::Outcome failure;
    EXPECT_TRUE(recording.Start(path, &failure)) << failure.message;
    m_queue.SetChunkTap(&recording);
    return path;
  }
  // The checksums of pictures [from, to) of the source, looped.
  static std::vector<std::string> SourceMd5s(size_t from, size_t to) {
    std::vector<std::string> md5s;
    for (size_t i = from; i < to; ++i) {
      md5s.push_back(Cif().md5s[i % Cif().md5s.size()]);
    }
    return md5s;
  }

  TempDir m_folder;
  FrameQueue m_queue;
  bool m_first = true;
};

// The recording starts in the middle of the stream and takes what the queue stores, while the
// queue catches up for the screen: the file begins at the next IDR picture (picture 15) and holds
// every picture after it, looped once, however the server cut them.
TEST_F(LiveRecordingTest, EveryStoredPictureFromTheNextIdrOnIsInTheFile) {
  const TestChunking chunkings[] = {
      {TestChunking::Mode::kWhole, 0},
      {TestChunking::Mode::kSplit, 700},
      {TestChunking::Mode::kMerge, 3},
      {TestChunking::Mode::kFixed, 1000},
  };
  ASSERT_FALSE(IsIdr(Cif().units[4]));
  ASSERT_TRUE(IsIdr(Cif().units[15]));
  m_queue.SetCatchUp(true);
  for (const TestChunking& chunking : chunkings) {
    SCOPED_TRACE(chunking.Name());
    m_queue.Clear();
    m_queue.PutSystemPacket(wire::SystemPacketFields{524288, 352, 288, 25});
    m_first = true;
    Put(0, 4, chunking);  // before the start: not recorded
    Ending ending;
    LiveRecording recording(ending.Handler());
    const std::string path = Start(recording, "clip-" + chunking.Name() + ".mp4");
    Put(4, 30, chunking);
    Put(0, 30, chunking);
    // The decoding thread's turn: the queue skips to the newest IDR picture for the screen.
    const uint64_t skippedBefore = m_queue.SkippedPictures();
    std::vector<uint8_t> buffer(wire::kMaxElementValueBytes);
    FrameQueue::TakenChunk taken;
    ASSERT_EQ(m_queue.TakeChunk(buffer.data(), wire::kMaxElementValueBytes, &taken), 0);
    EXPECT_GT(m_queue.SkippedPictures(), skippedBefore) << "the screen skipped none";
    recording.Stop();
    ASSERT_TRUE(ending.Wait());
    m_queue.SetChunkTap(nullptr);
    EXPECT_EQ(ending.outcome.result, Result::kSaved) << ending.outcome.message;
    EXPECT_EQ(ending.outcome.path, path);
    EXPECT_EQ(ending.outcome.pictures, 15 + 30);
    EXPECT_EQ(ReferenceFrameMd5s(path), SourceMd5s(15, 60));
    EXPECT_FALSE(recording.IsRecording());
  }
  EXPECT_EQ(FolderEntries(m_folder.Path()).size(), 4u) << "a temporary file was left";
}

// The queue's Clear (a channel change, a new connection) finishes the file by itself; what comes
// after it is not in the file.
TEST_F(LiveRecordingTest, TheQueuesClearFinishesTheFile) {
  Ending ending;
  LiveRecording recording(ending.Handler());
  const std::string path = Start(recording);
  Put(0, 30);
  m_queue.Clear();
  ASSERT_TRUE(ending.Wait());
  EXPECT_FALSE(recording.IsRecording());
  m_first = true;
  Put(0, 30);
  EXPECT_EQ(ending.outcome.result, Result::kSaved) << ending.outcome.message;
  EXPECT_EQ(ReferenceFrameMd5s(path), SourceMd5s(0, 30));
  EXPECT_EQ(ending.count.load(), 1);
  EXPECT_EQ(FolderEntries(m_folder.Path()), std::vector<std::string>{"clip.mp4"});

  // The next recording starts afresh and names a file of its own.
  Ending next;
  LiveRecording again(next.Handler());
  const std::string second = Start(again, "second.mp4");
  Put(0, 30);
  again.Stop();
  ASSERT_TRUE(next.Wait());
  EXPECT_EQ(next.outcome.result, Result::kSaved);
  EXPECT_EQ(ReferenceFrameMd5s(second), SourceMd5s(0, 30));
}

// A writer that cannot keep up: past the bound no chunk is taken, the recording has ended at once,
// and the file is finished with what was queued before, every picture of it whole and in order.
TEST_F(LiveRecordingTest, AWriterThatFallsBehindEndsTheRecordingWithAFinishedFile) {
  size_t firstUnit = 0;
  for (size_t i = 0; i < 15; ++i) {
    firstUnit += Cif().units[i].size() + LiveRecording::kChunkOverheadBytes;
  }
  Ending ending;
  // Room for the first 15 pictures, one chunk each, and no more.
  LiveRecording recording(ending.Handler(), firstUnit);
  std::atomic<bool> release{false};
  recording.SetBeforeWrite([&] { WaitUntil([&] { return release.load(); }, 30000); });
  const std::string path = Start(recording);
  Put(0, 30);
  Put(0, 30);
  EXPECT_FALSE(recording.IsRecording()) << "the recording took more than its bound";
  EXPECT_EQ(ending.count.load(), 0) << "the file is finished only once the writer caught up";
  release = true;
  ASSERT_TRUE(ending.Wait());
  EXPECT_EQ(ending.outcome.result, Result::kFellBehind) << ending.outcome.message;
  EXPECT_EQ(ending.outcome.pictures, 15);
  EXPECT_EQ(ReferenceFrameMd5s(path), SourceMd5s(0, 15));
  EXPECT_EQ(FolderEntries(m_folder.Path()), std::vector<std::string>{"clip.mp4"});
}

// Stopped before an IDR picture came: nothing to record, and no file.
TEST_F(LiveRecordingTest, ARecordingWithoutAPictureLeavesNoFile) {
  Put(0, 1);
  Ending ending;
  LiveRecording recording(ending.Handler());
  Start(recording);
  Put(1, 15);
  recording.Stop();
  ASSERT_TRUE(ending.Wait());
  EXPECT_EQ(ending.outcome.result, Result::kNothingRecorded);
  EXPECT_EQ(ending.outcome.pictures, 0);
  EXPECT_EQ(FolderEntries(m_folder.Path()), std::vector<std::string>{});
}

// The disk fills up on the way (a file size limit stands in for it, in a child process): the
// recording ends at once with the reason, and the temporary file is removed.
TEST_F(LiveRecordingTest, AFullDiskEndsTheRecordingAndLeavesNoFile) {
  EXPECT_EXIT(
      {
        ::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit {};
        limit.rlim_cur = limit.rlim_max = 20000;
        ::setrlimit(RLIMIT_FSIZE, &limit);
        Ending ending;
        LiveRecording recording(ending.Handler());
        LiveRecording::Outcome failure;
        if (!recording.Start(m_folder.File("full.mp4"), &failure)) {
          std::_Exit(10);
        }
        m_queue.SetChunkTap(&recording);
        for (int loop = 0; loop < 20 && ending.count.load() == 0; ++loop) {
          Put(0, 30);
        }
        const bool ended = ending.Wait();
        m_queue.SetChunkTap(nullptr);
        if (!ended || recording.IsRecording()) {
          std::_Exit(11);
        }
        if (ending.outcome.result != Result::kFailed || ending.outcome.errorNumber != EFBIG) {
          std::_Exit(12);
        }
        std::_Exit(FolderEntries(m_folder.Path()).empty() ? 3 : 13);
      },
      ::testing::ExitedWithCode(3), "");
  EXPECT_EQ(FolderEntries(m_folder.Path()), std::vector<std::string>{});
}

// A folder that cannot be written, or is not there: Start fails at once with the reason, the end
// handler is not called, and nothing is left.
TEST_F(LiveRecordingTest, AFolderThatCannotBeWrittenFailsAtTheStart) {
  Ending ending;
  LiveRecording recording(ending.Handler());
  LiveRecording::Outcome failure;
  EXPECT_FALSE(recording.Start(m_folder.File("missing/clip.mp4"), &failure));
  EXPECT_EQ(failure.result, Result::kFailed);
  EXPECT_EQ(failure.errorNumber, ENOENT);
  EXPECT_NE(failure.message.find("does not exist"), std::string::npos) << failure.message;

  TempDir tree;
  const std::string folder = tree.File("Documents");
  ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
  {
    UnprivilegedFiles asUser(tree.Path());
    ASSERT_TRUE(asUser.Ready());
    ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
    EXPECT_FALSE(recording.Start(folder + "/clip.mp4", &failure));
    ::chmod(folder.c_str(), 0755);
  }
  EXPECT_EQ(failure.errorNumber, EACCES);
  EXPECT_FALSE(recording.IsRecording());
  EXPECT_EQ(FolderEntries(folder), std::vector<std::string>{});
  EXPECT_EQ(ending.count.load(), 0);
}

// Names like the snapshots', from the start's local time; never one that is taken.
TEST(LiveRecordingNameTest, NamedByTheStartTimeAndNeverReplacingAFile) {
  EXPECT_EQ(LiveRecording::FileName(2024, 3, 7, 9, 5, 1), "video-20240307_090501.mp4");
  TempDir folder;
  std::tm local{};
  local.tm_year = 2024 - 1900;
  local.tm_mon = 2;
  local.tm_mday = 7;
  local.tm_hour = 9;
  local.tm_min = 5;
  local.tm_sec = 1;
  local.tm_isdst = -1;
  const std::time_t start = std::mktime(&local);
  const std::string first = folder.File("video-20240307_090501.mp4");
  EXPECT_EQ(LiveRecording::NewPath(folder.Path(), start), first);
  WriteFileBytes(first, "taken");
  EXPECT_EQ(LiveRecording::NewPath(folder.Path(), start), folder.File("video-20240307_090501_2.mp4"));
  WriteFileBytes(folder.File("video-20240307_090501_2.mp4"), "taken");
  EXPECT_EQ(LiveRecording::NewPath(folder.Path(), start), folder.File("video-20240307_090501_3.mp4"));
}

}  // namespace
