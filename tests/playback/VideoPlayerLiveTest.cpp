// The player on the real path: the project's agent server in this test process streams a file
// made by the ffmpeg command line, cut into chunks every way it can; the live data source (the
// agent client) puts them into the frame queue; the player decodes and shows them on SDL's dummy
// driver. What the player shows is what ffmpeg decodes from exactly the bytes that came (the stream
// dump, its record headers taken off), in order, but for the pictures still in the decoder when
// the connection ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "foundation/Lock.h"
#include "playback/FrameQueue.h"
#include "playback/PictureMd5.h"
#include "playback/StreamDump.h"
#include "playback/VideoPlayer.h"
#include "session/LiveShowDataProvider.h"
#include "tests/playback/FakeVideoWindowHost.h"
#include "tests/playback/SdlTestSupport.h"
#include "tests/support/MapStringTable.h"
#include "tests/support/RecordingSessionObserver.h"
#include "tests/support/StreamingServerCase.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestMedia.h"
#include "tests/support/WaitUntil.h"
#include "tools/agent-sim/AgentSim.h"

namespace {

constexpr int kWaitMs = 30000;
constexpr size_t kPicturesWanted = 30;
// Pictures the decoder may still hold when the connection ends: the reordering depth of the test
// streams and the unit held back for the next chunk.
constexpr size_t kMostHeldBack = 4;

using Case = StreamingServerCase;

class VideoPlayerLiveTest : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override { UseSdlDummyDriver(); }
};

TEST_P(VideoPlayerLiveTest, ShowsWhatFfmpegDecodesFromTheBytesReceived) {
  const TestStream source = SharedTestStream(GetParam().stream);
  ASSERT_FALSE(source.path.empty());
  agentsim::Server server(StreamingServerOptions(GetParam(), source.path));
  std::string error;
  ASSERT_TRUE(server.Start(&error)) << error;

  TempDir documents;
  FrameQueue queue;
  StreamDump dump(documents.Path());
  RecordingSessionObserver mainWindow;
  MapStringTable strings;
  FakeVideoWindowHost host;
  Lock lock;
  std::vector<std::string> shown;
  {
    VideoPlayer player(host, mainWindow, queue);
    player.SetPictureObserver([&](const DecodedPicture& picture) {
      const std::string md5 = PictureMd5(picture);
      LockGuard guard(lock);
      shown.push_back(md5);
    });
    ASSERT_TRUE(player.Start());
    player.SetNormalVideoRect(0, 40, 240, 220);
    LiveShowDataProvider provider(mainWindow, strings, queue, &dump);
    provider.OpenConnection(0, "127.0.0.1", server.Port(), "alice", "secret");
    ASSERT_TRUE(provider.WaitForServerInfo(kWaitMs));
    EXPECT_TRUE(WaitUntil(
        [&] {
          LockGuard guard(lock);
          return shown.size() >= kPicturesWanted;
        },
        kWaitMs));
    provider.CloseConnection();
    EXPECT_TRUE(WaitUntil([&] { return queue.ChunkCount() == 0; }, kWaitMs));
    // The chunk taken last is processed and its pictures shown before the thread ends.
    player.SetThreadEnd();
    ASSERT_TRUE(player.WaitForExit(kWaitMs));
    player.Display().WaitUntilShown();
  }
  server.Stop();

  const std::string received = documents.File("received.264");
  WriteFileBytes(received, StreamOfDump(ReadFileBytes(documents.File("videodata.264"))));
  const std::vector<std::string> reference = ReferenceFrameMd5s(received);
  ASSERT_GE(shown.size(), kPicturesWanted);
  ASSERT_LE(shown.size(), reference.size());
  EXPECT_GE(shown.size() + kMostHeldBack, reference.size());
  EXPECT_EQ(shown,
            std::vector<std::string>(reference.begin(), reference.begin() + static_cast<std::ptrdiff_t>(shown.size())));
  // The stream's line among the connection's status texts, with the values the server declared.
  const std::string line = " fps=" + std::to_string(GetParam().fps) + ",size=" + std::to_string(source.width) + "x" +
                           std::to_string(source.height) + ",bitrate=512kb";
  const std::vector<std::u16string> texts = mainWindow.StatusTexts();
  EXPECT_NE(std::find(texts.begin(), texts.end(), std::u16string(line.begin(), line.end())), texts.end()) << line;
}

using Mode = agentsim::Chunking::Mode;
INSTANTIATE_TEST_SUITE_P(Chunkings, VideoPlayerLiveTest,
                         ::testing::Values(Case{"BFramesWhole", "qvga", {Mode::kWhole, 0}, 1, 100},
                                           Case{"BFramesSmallPieces", "qvga", {Mode::kSplit, 97}, 16, 100},
                                           Case{"HdMerged", "hd", {Mode::kMerge, 3}, 1, 50},
                                           Case{"FullHdWhole", "fullhd", {Mode::kWhole, 0}, 1, 25}),
                         StreamingServerCaseName);

}  // namespace
