#include "playback/VideoPlayer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "foundation/Condition.h"
#include "foundation/Lock.h"
#include "platform/StringIds.h"
#include "playback/PictureMd5.h"
#include "tests/playback/FakeVideoWindowHost.h"
#include "tests/playback/SdlTestSupport.h"
#include "tests/support/RecordingSessionObserver.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestMedia.h"
#include "tests/support/WaitUntil.h"

namespace {

constexpr int kWaitMs = 10000;

wire::SystemPacketFields SystemPacket(uint16_t width, uint16_t height, uint32_t bitRate, uint8_t fps) {
  return wire::SystemPacketFields{bitRate, width, height, fps};
}

// A check that nothing happens without chunks can only wait: this long lets the decoding thread
// make an idle turn (its wait for a chunk times out and it looks again) on an unloaded machine.
constexpr auto kIdleTurn = std::chrono::milliseconds(VideoPlayer::kIdleWaitMs + 50);

// The fake clock of the periodic status line.
std::atomic<int64_t> g_tickMs{0};
int64_t FakeTick() {
  return g_tickMs.load();
}

class VideoPlayerTest : public ::testing::Test {
 protected:
  void SetUp() override { UseSdlDummyDriver(); }

  std::unique_ptr<VideoPlayer> MakePlayer() {
    auto player = std::make_unique<VideoPlayer>(m_host, m_mainWindow, m_queue);
    player->SetDocumentsFolder(m_documents.File("Documents"));
    player->SetPictureObserver([this](const DecodedPicture& picture) {
      LockGuard guard(m_lock);
      m_md5s.push_back(PictureMd5(picture));
      m_lastShownAt = std::chrono::steady_clock::now();
      m_lastShownTime = std::time(nullptr);
    });
    return player;
  }

  void Describe(uint16_t width, uint16_t height, uint32_t bitRate = 524288, uint8_t fps = 25) {
    m_queue.PutSystemPacket(SystemPacket(width, height, bitRate, fps));
  }

  void PutChunk(const std::vector<uint8_t>& chunk) {
    ASSERT_TRUE(m_queue.PutChunk(chunk.data(), static_cast<int32_t>(chunk.size()), wire::kMarkVideoNext));
  }

  // Puts one chunk and waits until the player has processed it.
  void PutChunkAndWait(VideoPlayer& player, const std::vector<uint8_t>& chunk) {
    const uint64_t before = player.ChunksProcessed();
    PutChunk(chunk);
    ASSERT_TRUE(WaitUntil([&] { return player.ChunksProcessed() > before; }));
  }

  std::vector<std::vector<uint8_t>> Units(const char* name) {
    const TestStream stream = SharedTestStream(name);
    EXPECT_FALSE(stream.path.empty());
    return SplitAccessUnits(ReadFileBytes(stream.path));
  }

  // The checksums of the pictures shown, once there are at least `count` of them (or the wait
  // ran out).
  std::vector<std::string> Md5s(size_t count = 0) {
    WaitUntil([&] { return PictureCount() >= count; });
    LockGuard guard(m_lock);
    return m_md5s;
  }
  size_t PictureCount() {
    LockGuard guard(m_lock);
    return m_md5s.size();
  }
  std::chrono::steady_clock::time_point LastShownAt() {
    LockGuard guard(m_lock);
    return m_lastShownAt;
  }
  std::time_t LastShownTime() {
    LockGuard guard(m_lock);
    return m_lastShownTime;
  }

  // Plays the first `count` access units of the "cif" stream in the normal layout (0, 40) to
  // (240, 220) and waits until their pictures have been shown.
  void PlayCif(VideoPlayer& player, size_t count) {
    player.SetNormalVideoRect(0, 40, 240, 220);
    Describe(352, 288);
    const std::vector<std::vector<uint8_t>> units = Units("cif");
    ASSERT_GE(units.size(), count);
    const size_t before = PictureCount();
    for (size_t i = 0; i < count; ++i) {
      PutChunkAndWait(player, units[i]);
    }
    ASSERT_TRUE(WaitUntil([&] { return PictureCount() >= before + count; }));
  }

  TempDir m_documents;
  FrameQueue m_queue;
  FakeVideoWindowHost m_host{{240, 320}};
  RecordingSessionObserver m_mainWindow;
  Lock m_lock;
  std::vector<std::string> m_md5s GUARDED_BY(m_lock);
  std::chrono::steady_clock::time_point m_lastShownAt GUARDED_BY(m_lock);
  std::time_t m_lastShownTime GUARDED_BY(m_lock) = 0;
};

// "HH:MM:SS" of a time in the local time zone.
std::u16string ClockText(std::time_t t) {
  std::tm local{};
  localtime_r(&t, &local);
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec);
  return std::u16string(text, text + std::strlen(text));
}

std::chrono::milliseconds Milliseconds(int64_t ms) {
  return std::chrono::milliseconds(ms);
}

TEST_F(VideoPlayerTest, ChunkBeforeAnyStreamDescriptionIsDropped) {
  auto player = MakePlayer();
  ASSERT_TRUE(player->Start());
  for (const std::vector<uint8_t>& unit : Units("cif")) {
    PutChunkAndWait(*player, unit);
  }
  EXPECT_EQ(PictureCount(), 0U);
  EXPECT_TRUE(m_mainWindow.StatusTexts().empty());
  EXPECT_TRUE(m_host.Layouts().empty());
  EXPECT_FALSE(player->Display().HasSurface());
}

// The first description: one status line with the declared values, the display set up in the
// normal layout, the decoder made; then every picture is decoded exactly and shown at once.
TEST_F(VideoPlayerTest, FirstStreamIsAnnouncedSetUpAndDecodedExactly) {
  const TestStream stream = SharedTestStream("cif");
  const std::vector<std::string> reference = SharedReferenceFrameMd5s(stream);
  auto player = MakePlayer();
  ASSERT_TRUE(player->Start());
  player->SetNormalVideoRect(0, 40, 240, 220);
  Describe(352, 288, 524288, 25);
  const std::vector<std::vector<uint8_t>> units = Units("cif");
  for (size_t i = 0; i < units.size(); ++i) {
    PutChunkAndWait(*player, units[i]);
    if (i >= 2) {
      // No further chunk comes while we wait: a picture that needed the next chunk never shows.
      EXPECT_TRUE(WaitUntil([&] { return PictureCount() >= i + 1; })) << "picture " << i << " waited";
    }
  }
  EXPECT_EQ(Md5s(reference.size()), reference);
  EXPECT_EQ(m_mainWindow.StatusTexts(), std::vector<std::u16string>{u" fps=25,size=352x288,bitrate=512kb"});
  EXPECT_EQ(m_host.Layouts(), std::vector<bool>{false});
  EXPECT_EQ(m_host.Moves(), (std::vector<FakeVideoWindowHost::Move>{{0, 40, 240, 180}}));
  int32_t width = 0, height = 0;
  player->Display().GetOverlaySize(&width, &height);
  EXPECT_EQ(width, 240);
  EXPECT_EQ(height, 180);
  EXPECT_FALSE(m_queue.IsStreamChanged());

  // A snapshot of what is on screen, in the documents folder, made on demand.
  player->Display().WaitUntilShown();
  const SnapshotResult snapshot = player->SaveSnapshot();
  ASSERT_TRUE(snapshot.Saved());
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(m_documents.File("Documents"))) {
    files.push_back(entry.path().string());
  }
  ASSERT_EQ(files.size(), 1U);
  EXPECT_EQ(snapshot.path, files[0]);
  const BitmapSummary bitmap = ReadBitmap(files[0]);
  EXPECT_EQ(bitmap.width, 240);
  EXPECT_EQ(bitmap.height, 180);
  EXPECT_GT(bitmap.meanBrightness, 20.0);
}

TEST_F(VideoPlayerTest, StatusLineShowsTheDeclaredValues) {
  const struct {
    uint16_t width, height;
    uint32_t bitRate;
    uint8_t fps;
    const char16_t* text;
  } cases[] = {
      {352, 288, 524288, 25, u" fps=25,size=352x288,bitrate=512kb"},
      {320, 240, 1023, 30, u" fps=30,size=320x240,bitrate=0kb"},
      {1920, 1080, 8388608, 255, u" fps=255,size=1920x1080,bitrate=8192kb"},
  };
  auto player = MakePlayer();
  ASSERT_TRUE(player->Start());
  player->SetNormalVideoRect(0, 40, 240, 220);
  const std::vector<uint8_t> chunk = Units("cif")[0];
  std::vector<std::u16string> expected;
  for (const auto& c : cases) {
    Describe(c.width, c.height, c.bitRate, c.fps);
    PutChunkAndWait(*player, chunk);
    expected.push_back(c.text);
  }
  EXPECT_EQ(m_mainWindow.StatusTexts(), expected);
}

// A description that repeats the size changes nothing: no status line at once, no new set-up, the
// decoder goes on (no picture lost).
TEST_F(VideoPlayerTest, RepeatedSizeKeepsTheDecoder) {
  const TestStream stream = SharedTestStream("cif");
  const std::vector<std::string> reference = SharedReferenceFrameMd5s(stream);
  auto player = MakePlayer();
  ASSERT_TRUE(player->Start());
  player->SetNormalVideoRect(0, 40, 240, 220);
  Describe(352, 288);
  const std::vector<std::vector<uint8_t>> units = Units("cif");
  for (size_t i = 0; i < units.size(); ++i) {
    if (i == 10) {
      Describe(352, 288, 999999, 30);
    }
    PutChunkAndWait(*player, units[i]);
  }
  EXPECT_EQ(Md5s(reference.size()), reference);
  EXPECT_EQ(m_mainWindow.StatusTexts().size(), 1U);
  EXPECT_EQ(m_host.Layouts().size(), 1U);
}

TEST_F(VideoPlayerTest, PeriodicStatusLineOnlyWhileChunksArrive) {
  g_tickMs = 1000000;
  auto player = MakePlayer();
  player->SetTickSource(&FakeTick);
  ASSERT_TRUE(player->Start());
  player->SetNormalVideoRect(0, 40, 240, 220);
  Describe(352, 288);
  const std::vector<std::vector<uint8_t>> units = Units("cif");
  PutChunkAndWait(*player, units[0]);  // the immediate line
  // One chunk every 1000 ms of the fake clock: a line when strictly more than 5000 ms have passed.
  for (size_t i = 1; i < 14; ++i) {
    g_tickMs += 1000;
    PutChunkAndWait(*player, units[i]);
  }
  // The tick was set by the second chunk (at +1000); lines at +7000 and +13000.
  EXPECT_EQ(m_mainWindow.StatusTexts().size(), 3U);
  // No chunks: no line, however long.
  g_tickMs += 60000;
  std::this_thread::sleep_for(kIdleTurn);
  EXPECT_EQ(m_mainWindow.StatusTexts().size(), 3U);
  // Exactly 5000 ms is not more than 5000 ms.
  PutChunkAndWait(*player, units[14]);
  EXPECT_EQ(m_mainWindow.StatusTexts().size(), 4U);
  g_tickMs += 5000;
  PutChunkAndWait(*player, units[15]);
  EXPECT_EQ(m_mainWindow.StatusTexts().size(), 4U);
  g_tickMs += 1;
  PutChunkAndWait(*player, units[16]);
  EXPECT_EQ(m_mainWindow.StatusTexts().size(), 5U);
}

// Each player keeps its own clock for the periodic status line: the chunks of another player (of
// another session) neither bring its line early nor hold it back. The players have no video area
// here, so that neither takes SDL's one surface.
TEST_F(VideoPlayerTest, EachPlayerKeepsItsOwnClockForThePeriodicStatusLine) {
  g_tickMs = 1000000;
  const std::vector<std::vector<uint8_t>> units = Units("cif");
  auto first = MakePlayer();
  first->SetTickSource(&FakeTick);
  FrameQueue otherQueue;
  FakeVideoWindowHost otherHost;
  RecordingSessionObserver otherWindow;
  VideoPlayer second(otherHost, otherWindow, otherQueue);
  second.SetTickSource(&FakeTick);
  ASSERT_TRUE(first->Start());
  ASSERT_TRUE(second.Start());
  auto put = [](FrameQueue& queue, VideoPlayer& player, const std::vector<uint8_t>& chunk) {
    const uint64_t before = player.ChunksProcessed();
    ASSERT_TRUE(queue.PutChunk(chunk.data(), static_cast<int32_t>(chunk.size()), wire::kMarkVideoNext));
    ASSERT_TRUE(WaitUntil([&] { return player.ChunksProcessed() > before; }));
  };
  Describe(352, 288);
  otherQueue.PutSystemPacket(SystemPacket(352, 288, 524288, 25));
  put(m_queue, *first, units[0]);  // the first player's immediate line
  g_tickMs += 1000;
  put(m_queue, *first, units[1]);     // its clock starts here
  put(otherQueue, second, units[0]);  // the second player's immediate line
  g_tickMs += 5500;
  put(otherQueue, second, units[1]);  // its clock starts only now: no line yet
  put(m_queue, *first, units[2]);     // 5500 ms after its own start: the periodic line
  EXPECT_EQ(m_mainWindow.StatusTexts().size(), 2U);
  EXPECT_EQ(otherWindow.StatusTexts().size(), 1U);
  second.SetThreadEnd();
  ASSERT_TRUE(second.WaitForExit(kWaitMs));
}

TEST_F(VideoPlayerTest, FullScreenRequestWaitsForTheNextChunkAndKeepsTheDecoder) {
  const TestStream stream = SharedTestStream("cif");
  const std::vector<std::string> reference = SharedReferenceFrameMd5s(stream);
  auto player = MakePlayer();
  ASSERT_TRUE(player->Start());
  player->SetNormalVideoRect(0, 40, 240, 220);
  Describe(352, 288);
  const std::vector<std::vector<uint8_t>> units = Units("cif");
  for (size_t i = 0; i < 5; ++i) {
    PutChunkAndWait(*player, units[i]);
  }
  player->RequestFullScreen(true);
  // Video flowed a moment ago (far less than kLayoutWaitMs): the request waits for the next chunk.
  // The request wakes the decoding thread, which looks at once.
  std::this_thread::sleep_for(Milliseconds(VideoPlayer::kIdleWaitMs / 2));
  EXPECT_EQ(m_host.Layouts(), std::vector<bool>{false});

  PutChunkAndWait(*player, units[5]);
  EXPECT_EQ(m_host.Layouts(), (std::vector<bool>{false, true}));
  EXPECT_EQ(m_host.Moves().back(), (FakeVideoWindowHost::Move{0, 0, 240, 320}));
  int32_t width = 0, height = 0;
  player->Display().GetOverlaySize(&width, &height);
  EXPECT_EQ(width, 240);
  EXPECT_EQ(height, 320);

  player->RequestFullScreen(false);
  for (size_t i = 6; i < units.size(); ++i) {
    PutChunkAndWait(*player, units[i]);
  }
  EXPECT_EQ(m_host.Layouts(), (std::vector<bool>{false, true, false}));
  EXPECT_EQ(m_host.Moves().back(), (FakeVideoWindowHost::Move{0, 40, 240, 180}));
  EXPECT_EQ(Md5s(reference.size()), reference);  // the same decoder throughout
  EXPECT_EQ(m_mainWindow.StatusTexts().size(), 1U);
}

// A new normal rectangle (the desktop window resized) is applied at once, while video flows and
// without waiting for the next chunk: the video window moved there and the overlay made at its
// size, the decoder kept and no picture lost. Before the first stream and in full screen it does
// nothing (the set-up to come takes the rectangle).
TEST_F(VideoPlayerTest, NewNormalRectangleIsAppliedAtOnceWhileVideoFlows) {
  const TestStream stream = SharedTestStream("cif");
  const std::vector<std::string> reference = SharedReferenceFrameMd5s(stream);
  auto player = MakePlayer();
  ASSERT_TRUE(player->Start());
  player->SetNormalVideoRect(0, 40, 240, 220);
  player->RequestRelayout();
  std::this_thread::sleep_for(kIdleTurn);
  EXPECT_TRUE(m_host.Moves().empty()) << "no display before the first stream";

  Describe(352, 288);
  const std::vector<std::vector<uint8_t>> units = Units("cif");
  for (size_t i = 0; i < 5; ++i) {
    PutChunkAndWait(*player, units[i]);
  }
  player->SetNormalVideoRect(1, 108, 479, 558);
  player->RequestRelayout();
  // The move comes first, then the mode set at the new size.
  int32_t width = 0, height = 0;
  ASSERT_TRUE(WaitUntil([&] {
    player->Display().GetOverlaySize(&width, &height);
    return m_host.Moves().back() == (FakeVideoWindowHost::Move{1, 108, 478, 450}) && width == 478 && height == 450;
  })) << "overlay "
      << width << "x" << height;
  EXPECT_EQ(m_host.Layouts(), (std::vector<bool>{false, false}));
  EXPECT_TRUE(player->Display().HasPicture());

  // In full screen the rectangle waits for full screen's end.
  player->RequestFullScreen(true);
  PutChunkAndWait(*player, units[5]);
  const size_t moves = m_host.Moves().size();
  player->SetNormalVideoRect(1, 108, 1279, 878);
  player->RequestRelayout();
  std::this_thread::sleep_for(kIdleTurn);
  EXPECT_EQ(m_host.Moves().size(), moves);
  player->RequestFullScreen(false);
  for (size_t i = 6; i < units.size(); ++i) {
    PutChunkAndWait(*player, units[i]);
  }
  EXPECT_EQ(m_host.Moves().back(), (FakeVideoWindowHost::Move{1, 108, 1278, 770}));
  EXPECT_EQ(Md5s(reference.size()), reference);  // the same decoder throughout, every picture shown
}

// A full-screen request and a size change pending together: the first chunk after them sends the
// status line, sets up the display and is decoded with the old decoder; the second sends the
// status line again, sets up the display again and re-creates the decoder.
TEST_F(VideoPlayerTest, FullScreenRequestAndSizeChangeTogether) {
  auto player = MakePlayer();
  ASSERT_TRUE(player->Start());
  player->SetNormalVideoRect(0, 40, 240, 220);
  Describe(320, 240);
  const std::vector<std::vector<uint8_t>> first = Units("qvga");
  for (size_t i = 0; i < 4; ++i) {
    PutChunkAndWait(*player, first[i]);
  }
  ASSERT_EQ(m_host.Layouts().size(), 1U);
  ASSERT_EQ(m_mainWindow.StatusTexts().size(), 1U);

  Describe(352, 288);
  player->RequestFullScreen(true);
  const std::vector<std::vector<uint8_t>> second = Units("cif");
  PutChunkAndWait(*player, second[0]);
  EXPECT_EQ(m_mainWindow.StatusTexts().size(), 2U);
  EXPECT_EQ(m_host.Layouts(), (std::vector<bool>{false, true}));
  EXPECT_TRUE(m_queue.IsStreamChanged());  // the old decoder is still in use

  PutChunkAndWait(*player, second[1]);
  EXPECT_EQ(m_mainWindow.StatusTexts().size(), 3U);
  EXPECT_EQ(m_mainWindow.StatusTexts().back(), u" fps=25,size=352x288,bitrate=512kb");
  // The full-screen layout the request applied stays: the new stream needs no layout of its own.
  EXPECT_EQ(m_host.Layouts(), (std::vector<bool>{false, true}));
  EXPECT_FALSE(m_queue.IsStreamChanged());  // re-created
  int32_t width = 0, height = 0;
  player->Display().GetOverlaySize(&width, &height);
  EXPECT_EQ(width, 240);
  EXPECT_EQ(height, 320);
}

// The stream of a new connection or channel (the first description since the queue was made or
// cleared) is set up while its first picture is on its way: the layout, the mode and the decoder
// are there before any chunk came (the layout and the mode of the first stream stay for the next,
// as the area is the same); the status line still comes with the first chunk, once, and the
// pictures are exact.
TEST_F(VideoPlayerTest, NewStreamIsSetUpBeforeItsFirstChunk) {
  auto player = MakePlayer();
  ASSERT_TRUE(player->Start());
  player->SetNormalVideoRect(0, 40, 240, 220);
  struct Case {
    const char* stream;
    uint16_t width;
    uint16_t height;
    const char16_t* status;
  };
  const Case cases[] = {{"cif", 352, 288, u" fps=25,size=352x288,bitrate=512kb"},
                        {"qvga", 320, 240, u" fps=25,size=320x240,bitrate=512kb"}};
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.stream);
    m_queue.Clear();
    const size_t texts = m_mainWindow.StatusTexts().size();
    Describe(c.width, c.height);
    ASSERT_TRUE(WaitUntil([&] { return m_host.Layouts().size() == 1 && !m_queue.IsStreamChanged(); }));
    EXPECT_TRUE(player->Display().HasSurface());
    EXPECT_EQ(m_mainWindow.StatusTexts().size(), texts);
    // The old stream's last pictures were shown as its decoder went.
    const size_t shown = PictureCount();
    const std::vector<std::vector<uint8_t>> units = Units(c.stream);
    const std::vector<std::string> reference = SharedReferenceFrameMd5s(SharedTestStream(c.stream));
    for (size_t u = 0; u < 3; ++u) {
      PutChunkAndWait(*player, units[u]);
    }
    ASSERT_EQ(m_mainWindow.StatusTexts().size(), texts + 1);
    EXPECT_EQ(m_mainWindow.StatusTexts().back(), c.status);
    EXPECT_EQ(m_host.Layouts().size(), 1U);
    const std::vector<std::string> md5s = Md5s(shown + 1);
    ASSERT_GE(md5s.size(), shown + 1);
    EXPECT_EQ(md5s[shown], reference[0]);
  }
}

// A new picture size re-creates the decoder; the old decoder's held-back pictures are shown first,
// so every picture of both streams comes out, exactly. The area stays as the first stream set it
// up: no second layout, window move or mode set.
TEST_F(VideoPlayerTest, SizeChangeRecreatesTheDecoderAndLosesNoPicture) {
  const TestStream qvga = SharedTestStream("qvga");
  const TestStream cif = SharedTestStream("cif");
  std::vector<std::string> reference = SharedReferenceFrameMd5s(qvga);
  const std::vector<std::string> second = SharedReferenceFrameMd5s(cif);
  reference.insert(reference.end(), second.begin(), second.end());
  auto player = MakePlayer();
  ASSERT_TRUE(player->Start());
  player->SetNormalVideoRect(0, 40, 240, 220);
  Describe(320, 240);
  for (const std::vector<uint8_t>& unit : Units("qvga")) {
    PutChunkAndWait(*player, unit);
  }
  Describe(352, 288);
  for (const std::vector<uint8_t>& unit : Units("cif")) {
    PutChunkAndWait(*player, unit);
  }
  EXPECT_EQ(Md5s(reference.size()), reference);
  EXPECT_EQ(m_host.Layouts().size(), 1U);
  EXPECT_EQ(m_host.Moves(), (std::vector<FakeVideoWindowHost::Move>{{0, 40, 240, 180}}));
}

// SetThreadEnd while many chunks wait: the chunk in hand is finished, the queue cleared, the
// thread ends.
TEST_F(VideoPlayerTest, EndWithManyChunksQueuedFinishesTheChunkInHand) {
  Lock lock;
  Condition changed;
  bool inPicture = false;
  bool release = false;
  VideoPlayer player(m_host, m_mainWindow, m_queue);
  player.SetPictureObserver([&](const DecodedPicture&) {
    LockGuard guard(lock);
    inPicture = true;
    changed.NotifyAll();
    while (!release) {
      changed.Wait(lock);
    }
  });
  // However the test ends, the observer lets go before the player is destroyed.
  struct Releaser {
    std::function<void()> release;
    ~Releaser() { release(); }
  } releaser{[&] {
    LockGuard guard(lock);
    release = true;
    changed.NotifyAll();
  }};
  player.SetNormalVideoRect(0, 40, 240, 220);
  Describe(352, 288);
  const std::vector<std::vector<uint8_t>> units = Units("cif");
  for (int round = 0; round < 10; ++round) {
    for (const std::vector<uint8_t>& unit : units) {
      PutChunk(unit);
    }
  }
  const size_t queued = m_queue.ChunkCount();
  ASSERT_TRUE(player.Start());
  {
    LockGuard guard(lock);
    ASSERT_TRUE(changed.WaitUntil(lock, Condition::Clock::now() + std::chrono::milliseconds(kWaitMs),
                                  [&] { return inPicture; }));
  }
  player.SetThreadEnd();
  // At most the chunk in hand is finished after the end was asked for.
  const uint64_t inHand = player.ChunksProcessed() + 1;
  releaser.release();
  ASSERT_TRUE(player.WaitForExit(kWaitMs));
  EXPECT_LE(player.ChunksProcessed(), inHand);
  EXPECT_LT(inHand, queued);
  EXPECT_EQ(m_queue.ChunkCount(), 0U);
  EXPECT_FALSE(m_queue.IsStreamChanged());
}

// Once no picture has come for kStaleAfterMs, the picture on screen is stale: reported within the
// bound and the decoding thread's idle turn (plus a margin for a loaded machine), not before it,
// with the label "no signal since" the local time of the last picture. The next picture is live
// again and the label goes.
TEST_F(VideoPlayerTest, NoPictureForTheStaleBoundMakesThePictureStale) {
  constexpr int64_t kMarginMs = 400;
  auto player = MakePlayer();
  ASSERT_TRUE(player->Start());
  PlayCif(*player, 10);
  const auto lastShown = LastShownAt();
  const std::time_t lastShownTime = LastShownTime();
  ASSERT_TRUE(WaitUntil([&] { return player->Display().IsStale(); },
                        static_cast<int>(VideoPlayer::kStaleAfterMs + VideoPlayer::kIdleWaitMs + 5000)));
  const auto elapsed = std::chrono::steady_clock::now() - lastShown;
  EXPECT_GE(elapsed, Milliseconds(VideoPlayer::kStaleAfterMs - 50));
  EXPECT_LE(elapsed, Milliseconds(VideoPlayer::kStaleAfterMs + VideoPlayer::kIdleWaitMs + kMarginMs));
  EXPECT_TRUE(player->Display().HasPicture());

  const std::vector<LabelText> labels = m_host.Labels();
  ASSERT_EQ(labels.size(), 1U);
  EXPECT_EQ(labels[0].stringId, str::kNoSignalSince);
  ASSERT_EQ(labels[0].arguments.size(), 1U);
  // The picture was handed on at most a moment before the observer saw it.
  EXPECT_TRUE(labels[0].arguments[0] == ClockText(lastShownTime) ||
              labels[0].arguments[0] == ClockText(lastShownTime - 1));
  int32_t left = 0, top = 0, width = 0, height = 0;
  player->Display().GetLabelBox(LabelLayer::kSignal, &left, &top, &width, &height);
  EXPECT_EQ(width, FakeVideoWindowHost::kLabelWidth);
  // In the middle of the 240 x 180 area, on even coordinates.
  EXPECT_EQ(left, 90);
  EXPECT_EQ(top, 82);

  const std::vector<std::vector<uint8_t>> units = Units("cif");
  PutChunkAndWait(*player, units[10]);
  player->Display().WaitUntilShown();
  EXPECT_FALSE(player->Display().IsStale());
  player->Display().GetLabelBox(LabelLayer::kSignal, &left, &top, &width, &height);
  EXPECT_EQ(width, 0);
  EXPECT_EQ(m_host.Labels().size(), 1U);
}

// A lost link makes the picture stale at once, far sooner than the bound; before the first picture
// there is nothing to say.
TEST_F(VideoPlayerTest, LostLinkMakesThePictureStaleAtOnce) {
  auto player = MakePlayer();
  ASSERT_TRUE(player->Start());
  player->OnLinkDown();
  std::this_thread::sleep_for(kIdleTurn);  // that nothing happens can only be waited for
  EXPECT_FALSE(player->Display().IsStale());
  EXPECT_TRUE(m_host.Labels().empty());

  PlayCif(*player, 5);
  const auto before = std::chrono::steady_clock::now();
  player->OnLinkDown();
  ASSERT_TRUE(WaitUntil([&] { return player->Display().IsStale(); }));
  EXPECT_LT(std::chrono::steady_clock::now() - before, Milliseconds(VideoPlayer::kStaleAfterMs / 2));
  ASSERT_EQ(m_host.Labels().size(), 1U);
  EXPECT_EQ(m_host.Labels()[0].stringId, str::kNoSignalSince);
}

// A connection start drops the picture on screen; the area stays without one until the new
// connection's first picture.
TEST_F(VideoPlayerTest, ConnectionStartClearsTheAreaUntilItsFirstPicture) {
  auto player = MakePlayer();
  ASSERT_TRUE(player->Start());
  PlayCif(*player, 5);
  ASSERT_TRUE(player->Display().HasPicture());
  player->OnConnectionStart();
  ASSERT_TRUE(WaitUntil([&] { return !player->Display().HasPicture(); }));
  EXPECT_EQ(player->SaveSnapshot().outcome, SnapshotResult::Outcome::kNoPicture);

  // The new connection: the queue reset, its own description and stream.
  m_queue.Clear();
  PlayCif(*player, 3);
  EXPECT_TRUE(player->Display().HasPicture());
  EXPECT_FALSE(player->Display().IsStale());
}

// The first chunk of a stream with reordered pictures (qvga has B pictures) leaves its picture in
// the decoder; a connection that ends there leaves it behind. It belongs to the connection that has
// gone and never reaches the cleared area, not even when the next stream drains the decoder: the
// next picture shown is the new stream's first.
TEST_F(VideoPlayerTest, ConnectionStartDropsWhatTheDecoderStillHoldsOfTheOldConnection) {
  auto player = MakePlayer();
  ASSERT_TRUE(player->Start());
  PlayCif(*player, 5);
  m_queue.Clear();
  Describe(320, 240);
  const std::vector<std::vector<uint8_t>> qvga = Units("qvga");
  PutChunkAndWait(*player, qvga[0]);
  player->Display().WaitUntilShown();
  const size_t shown = PictureCount();
  ASSERT_EQ(shown, 5U) << "the first chunk of a stream was not held back";

  player->OnConnectionStart();
  ASSERT_TRUE(WaitUntil([&] { return !player->Display().HasPicture(); }));
  m_queue.Clear();
  Describe(352, 288);
  const std::vector<std::vector<uint8_t>> cif = Units("cif");
  PutChunkAndWait(*player, cif[0]);  // the new stream: the decoder is drained and made anew
  PutChunkAndWait(*player, cif[1]);
  PutChunkAndWait(*player, cif[2]);
  ASSERT_TRUE(WaitUntil([&] { return PictureCount() >= shown + 2; }));
  player->Display().WaitUntilShown();
  const std::vector<std::string> md5s = Md5s();
  const std::vector<std::string> reference = SharedReferenceFrameMd5s(SharedTestStream("cif"));
  ASSERT_GE(md5s.size(), shown + 2);
  EXPECT_EQ(md5s[shown], reference[0]);
  EXPECT_EQ(md5s[shown + 1], reference[1]);
  EXPECT_TRUE(player->Display().HasPicture());
}

// With no video flowing a layout request is applied at once, before any video as after it has
// stopped, and the last picture is shown again in the new area.
TEST_F(VideoPlayerTest, FullScreenRequestWithNoVideoFlowingIsAppliedAtOnce) {
  {
    auto player = MakePlayer();
    ASSERT_TRUE(player->Start());
    player->SetNormalVideoRect(0, 40, 240, 220);
    player->RequestFullScreen(true);
    ASSERT_TRUE(WaitUntil([&] { return m_host.Layouts() == std::vector<bool>{true}; }));
    player->RequestFullScreen(false);
    // The layout is asked for first, the window moved and the mode set after it: wait for the move.
    ASSERT_TRUE(WaitUntil([&] {
      return m_host.Layouts() == (std::vector<bool>{true, false}) && m_host.Moves().size() == 2;
    }));
    EXPECT_EQ(m_host.Moves().back(), (FakeVideoWindowHost::Move{0, 40, 240, 180}));
  }
  FakeVideoWindowHost host{{240, 320}};
  VideoPlayer player(host, m_mainWindow, m_queue);
  player.SetPictureObserver([this](const DecodedPicture&) {
    LockGuard guard(m_lock);
    m_md5s.emplace_back();
  });
  ASSERT_TRUE(player.Start());
  PlayCif(player, 5);
  ASSERT_EQ(host.Layouts(), std::vector<bool>{false});
  // No chunk for longer than the request waits for one.
  std::this_thread::sleep_for(Milliseconds(VideoPlayer::kLayoutWaitMs + 50));
  player.RequestFullScreen(true);
  // The layout is asked for first, then the window moved and the mode set: wait for the overlay of
  // the new size.
  int32_t width = 0, height = 0;
  ASSERT_TRUE(WaitUntil([&] {
    player.Display().GetOverlaySize(&width, &height);
    return host.Layouts() == (std::vector<bool>{false, true}) && width == 240 && height == 320;
  })) << width
      << "x" << height;
  EXPECT_EQ(host.Moves().back(), (FakeVideoWindowHost::Move{0, 0, 240, 320}));
  EXPECT_TRUE(player.Display().HasPicture());
}

// A player that falls behind (its layout request waits for a busy UI thread while the stream goes
// on) catches up with a queue that does: it skips to the newest IDR picture and shows from there
// what ffmpeg decodes of the stream, and the pictures it never showed are counted. The stream comes
// in fixed pieces, so the skip lands inside a chunk while the decoder holds half a picture.
TEST_F(VideoPlayerTest, BehindItSkipsToTheNewestIdrPictureAndShowsWhatFollowsExactly) {
  const TestStream stream = SharedTestStream("cif");  // IDR pictures at 0 and 15 of 30, no B-pictures
  const std::vector<std::string> reference = SharedReferenceFrameMd5s(stream);
  ASSERT_EQ(reference.size(), 30U);
  constexpr size_t kIdr = 15;
  const std::vector<std::vector<uint8_t>> chunks =
      ChunkStream(ReadFileBytes(stream.path), TestChunking{TestChunking::Mode::kFixed, 4096});
  m_queue.SetCatchUp(true);
  auto player = MakePlayer();
  ASSERT_TRUE(player->Start());
  player->SetNormalVideoRect(0, 40, 240, 220);
  Describe(352, 288);
  size_t next = 0;
  for (; next < chunks.size() / 4; ++next) {
    PutChunkAndWait(*player, chunks[next]);
  }
  m_host.HoldLayouts();
  player->RequestFullScreen(true);
  PutChunk(chunks[next++]);
  ASSERT_TRUE(m_host.WaitUntilHeld(kWaitMs));
  for (; next < chunks.size(); ++next) {
    PutChunk(chunks[next]);
  }
  m_host.ReleaseLayouts();
  ASSERT_TRUE(WaitUntil([&] { return m_queue.ChunkCount() == 0; }));
  player->SetThreadEnd();
  ASSERT_TRUE(player->WaitForExit(kWaitMs));
  player->Display().WaitUntilShown();

  const std::vector<std::string> shown = Md5s();
  // Pictures 0 to a - 1, then the IDR picture 15 and what follows it, but for the last picture,
  // whose last piece the decoder holds for a next chunk that never comes.
  const auto idr = std::find(shown.begin(), shown.end(), reference[kIdr]);
  ASSERT_NE(idr, shown.end()) << "the IDR picture was not shown";
  const size_t before = static_cast<size_t>(idr - shown.begin());
  ASSERT_LT(before, kIdr);
  EXPECT_EQ(std::vector<std::string>(shown.begin(), idr),
            std::vector<std::string>(reference.begin(), reference.begin() + static_cast<std::ptrdiff_t>(before)));
  const std::vector<std::string> after(idr, shown.end());
  ASSERT_GE(after.size(), reference.size() - kIdr - 1);
  EXPECT_EQ(after, std::vector<std::string>(reference.begin() + kIdr,
                                            reference.begin() + static_cast<std::ptrdiff_t>(kIdr + after.size())));
  EXPECT_EQ(player->PicturesSkipped(), kIdr - before);
}

// The player's reset empties its own queue, the session's, and no other.
TEST_F(VideoPlayerTest, ResetClearsThePlayersQueueAndNoOther) {
  FrameQueue other;
  auto player = MakePlayer();
  const std::vector<uint8_t> chunk(100, 1);
  for (FrameQueue* queue : {&m_queue, &other}) {
    queue->PutSystemPacket(SystemPacket(352, 288, 524288, 25));
    ASSERT_TRUE(queue->PutChunk(chunk.data(), 100, wire::kMarkVideoStart));
  }
  player->Reset();
  EXPECT_EQ(m_queue.ChunkCount(), 0U);
  wire::SystemPacketFields stored;
  EXPECT_FALSE(m_queue.GetSystemPacket(&stored));
  EXPECT_EQ(other.ChunkCount(), 1U);
  EXPECT_TRUE(other.GetSystemPacket(&stored));
}

TEST_F(VideoPlayerTest, SnapshotBeforeAnyVideoDoesNothing) {
  auto player = MakePlayer();
  ASSERT_TRUE(player->Start());
  EXPECT_EQ(player->SaveSnapshot().outcome, SnapshotResult::Outcome::kNoPicture);
  EXPECT_FALSE(FileExists(m_documents.File("Documents")));
}

// The player never looks for a documents folder of its own: without one given, a snapshot of a
// picture on screen is saved nowhere, whatever the environment names.
TEST_F(VideoPlayerTest, SnapshotWithoutADocumentsFolderSavesNothing) {
  TempDir elsewhere;
  const char* saved = std::getenv("XDG_DOCUMENTS_DIR");
  const std::string kept = saved != nullptr ? saved : "";
  setenv("XDG_DOCUMENTS_DIR", elsewhere.File("Documents").c_str(), 1);
  auto player = MakePlayer();
  player->SetDocumentsFolder(std::string());
  ASSERT_TRUE(player->Start());
  player->SetNormalVideoRect(0, 40, 240, 220);
  Describe(352, 288);
  for (const std::vector<uint8_t>& unit : Units("cif")) {
    PutChunkAndWait(*player, unit);
  }
  player->Display().WaitUntilShown();
  EXPECT_FALSE(player->SaveSnapshot().Saved());
  EXPECT_TRUE(FolderEntries(elsewhere.Path()).empty());
  EXPECT_FALSE(FileExists(m_documents.File("Documents")));
  if (saved != nullptr) {
    setenv("XDG_DOCUMENTS_DIR", kept.c_str(), 1);
  } else {
    unsetenv("XDG_DOCUMENTS_DIR");
  }
}

}  // namespace
