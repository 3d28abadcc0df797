// The live figures as the session and its player measure them, against the project's agent server
// in this process: the pictures shown per second, their size and the video bytes received per
// second are what agent-sim encoded and sent over the same seconds (within 10 %), beside the values
// its stream description declares; the decode time and the time from a chunk's arrival to its
// picture on screen are there and plausible; the automatic starts across a restart of the server
// are the reconnects, and Connect counts them from 0 again; pictures that the queue skips while the
// player is held are counted, and so are the late ones.
//
// One player shows on SDL's dummy video driver (SDL 1.2 has one video surface per process), so that
// its pictures are drawn into an overlay as on a screen.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "foundation/Condition.h"
#include "foundation/Lock.h"
#include "platform/StringIds.h"
#include "playback/StreamStatistics.h"
#include "playback/VideoPlayer.h"
#include "session/ViewerSession.h"
#include "tests/playback/FakeVideoWindowHost.h"
#include "tests/playback/SdlTestSupport.h"
#include "tests/support/FixedConnectionStore.h"
#include "tests/support/MapStringTable.h"
#include "tests/support/RecordingSessionObserver.h"
#include "tests/support/WaitUntil.h"
#include "tools/agent-sim/AgentSim.h"

namespace {

using Kind = RecordingSessionObserver::Kind;
constexpr int kWaitMs = 20000;
constexpr int kWidth = 352;
constexpr int kHeight = 288;
constexpr int kFps = 25;
constexpr int kKbps = 512;

void SleepUntilNs(int64_t steadyNs) {
  std::this_thread::sleep_until(std::chrono::steady_clock::time_point(std::chrono::nanoseconds(steadyNs)));
}

class StreamFiguresTest : public testing::Test {
 protected:
  void SetUp() override {
    UseSdlDummyDriver();
    StartServer(0);
    ConnectionValues values;
    values.server = u"127.0.0.1";
    values.port = PortText(m_server->Port());
    values.userName = u"demo";
    values.password = u"demo";
    m_store.Store(values);
    m_session = std::make_unique<ViewerSession>(m_observer, m_strings, m_store, nullptr);
    m_player = std::make_unique<VideoPlayer>(m_host, m_observer, m_session->Queue());
    // As the main window has it: a live viewer's queue catches up.
    m_session->Queue().SetCatchUp(true);
    m_session->SetPlayer(m_player.get());
    m_player->SetPictureObserver([this](const DecodedPicture&) {
      LockGuard guard(m_lock);
      ++m_shown;
      while (m_held) {
        m_changed.Wait(m_lock);
      }
    });
    ASSERT_TRUE(m_player->Start());
    m_player->SetNormalVideoRect(0, 0, kWidth, kHeight);
  }
  void TearDown() override {
    Hold(false);
    m_session->Stop();
    m_player->SetThreadEnd();
    m_player->WaitForExit(WorkerThread::kInfinite);
    m_server->Stop();
  }

  void StartServer(uint16_t port) {
    agentsim::Options options;
    options.users = {{"demo", "demo"}};
    options.port = port;
    options.width = kWidth;
    options.height = kHeight;
    options.fps = kFps;
    options.bitrateKbps = kKbps;
    options.logToStandardError = false;
    m_server = std::make_unique<agentsim::Server>(options);
    std::string error;
    ASSERT_TRUE(m_server->Start(&error)) << error;
  }

  uint64_t Shown() {
    LockGuard guard(m_lock);
    return m_shown;
  }
  bool WaitForPictures(uint64_t more) {
    const uint64_t until = Shown() + more;
    return WaitUntil([&] { return Shown() >= until; }, kWaitMs);
  }
  // Holds the display's presenting thread in the picture observer, and with it the decoding thread.
  void Hold(bool held) {
    {
      LockGuard guard(m_lock);
      m_held = held;
    }
    m_changed.NotifyAll();
  }
  bool Connected() {
    m_session->Connect();
    return m_server->WaitForEvent("login user=demo channel=0 accepted", kWaitMs) && WaitForPictures(10);
  }

  MapStringTable m_strings;
  RecordingSessionObserver m_observer;
  FixedConnectionStore m_store;
  FakeVideoWindowHost m_host;
  std::unique_ptr<agentsim::Server> m_server;
  std::unique_ptr<ViewerSession> m_session;
  std::unique_ptr<VideoPlayer> m_player;
  Lock m_lock;
  Condition m_changed;
  uint64_t m_shown GUARDED_BY(m_lock) = 0;
  bool m_held GUARDED_BY(m_lock) = false;
};

// Over a window of whole buckets of the rate's clock, agent-sim's own count of the video bytes it
// sent and of the pictures it encoded, taken at the window's two ends, against the figures read
// for exactly that window.
TEST_F(StreamFiguresTest, TheFiguresAreWhatAgentSimSentOverTheSameSeconds) {
  ASSERT_TRUE(Connected());
  ASSERT_TRUE(WaitUntil([&] { return m_observer.Count(Kind::kStatusText) > 0; }));
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const int64_t bucket = RateWindow::kBucketNs;
  const int64_t begin = (SteadyNowNs() / bucket + 1) * bucket;
  const int64_t end = begin + kFiguresWindowNs;
  SleepUntilNs(begin);
  const int64_t bytesBefore = m_server->VideoBytesSent();
  const int64_t framesBefore = m_server->CurrentFrame(0);
  SleepUntilNs(end);
  const int64_t bytesAfter = m_server->VideoBytesSent();
  const int64_t framesAfter = m_server->CurrentFrame(0);
  // Read within the bucket that begins at the window's end: the window is exactly begin .. end.
  SleepUntilNs(end + bucket / 2);
  const ViewerSession::Figures session = m_session->MeasuredFigures(end + bucket / 2);
  const VideoPlayer::Figures player = m_player->MeasuredFigures(end + bucket / 2);

  const double seconds = static_cast<double>(kFiguresWindowNs) / 1e9;
  const double sentBytesPerSecond = static_cast<double>(bytesAfter - bytesBefore) / seconds;
  const double encodedPerSecond = static_cast<double>(framesAfter - framesBefore) / seconds;
  ASSERT_GT(sentBytesPerSecond, 0);
  EXPECT_NEAR(session.receivedBytesPerSecond, sentBytesPerSecond, 0.1 * sentBytesPerSecond);
  EXPECT_NEAR(player.pictures.shownPerSecond, encodedPerSecond, 0.1 * encodedPerSecond);
  EXPECT_NEAR(player.pictures.shownPerSecond, kFps, 0.1 * kFps);
  EXPECT_EQ(player.pictures.width, kWidth);
  EXPECT_EQ(player.pictures.height, kHeight);
  ASSERT_TRUE(player.pictures.hasDeclared);
  EXPECT_EQ(player.pictures.declared.frameRate, kFps);
  EXPECT_EQ(player.pictures.declared.width, kWidth);
  EXPECT_EQ(player.pictures.declared.height, kHeight);
  EXPECT_EQ(player.pictures.declared.bitRate, kKbps * 1024u);

  for (const DurationWindow::Spread* spread : {&player.pictures.decode, &player.pictures.arrivalToShown}) {
    EXPECT_GE(spread->count, static_cast<size_t>(kFps));
    EXPECT_GT(spread->medianNs, 0);
    EXPECT_GE(spread->p99Ns, spread->medianNs);
    EXPECT_LT(spread->p99Ns, 1'000'000'000);
  }
  // Decoding a picture is part of its way from the socket to the screen.
  EXPECT_LT(player.pictures.decode.medianNs, player.pictures.arrivalToShown.medianNs);
  EXPECT_EQ(session.reconnects, 0u);
}

// The server goes and comes back on its port: the automatic starts that brought the picture back
// are the reconnects; Connect counts from 0 again.
TEST_F(StreamFiguresTest, ReconnectsAreTheAutomaticStartsSinceConnect) {
  m_session->SetReconnectPacing(100, 100);
  ASSERT_TRUE(Connected());
  const uint16_t port = m_server->Port();
  m_server->Stop();
  ASSERT_TRUE(m_observer.WaitForCount(Kind::kLinkDown, 1, kWaitMs));
  ASSERT_TRUE(WaitUntil([&] { return m_session->StartsMade() >= 2; }, kWaitMs)) << "no automatic start";
  StartServer(port);
  ASSERT_TRUE(m_server->WaitForEvent("login user=demo channel=0 accepted", kWaitMs));
  ASSERT_TRUE(WaitForPictures(10));
  const uint32_t reconnects = m_session->MeasuredFigures(SteadyNowNs()).reconnects;
  EXPECT_GE(reconnects, 1u);
  EXPECT_EQ(reconnects, m_session->StartsMade() - 1);

  m_session->Connect();
  EXPECT_EQ(m_session->MeasuredFigures(SteadyNowNs()).reconnects, 0u);
}

// The player held for longer than a group of pictures: the queue skips to the newest IDR picture,
// and the figures count what it skipped; the pictures shown right after the hold came late. Connect
// counts both from 0 again.
TEST_F(StreamFiguresTest, PicturesSkippedWhileThePlayerIsHeldAndLateOnesAreCounted) {
  // The figures count from Connect on; the queue counts over its life.
  const uint64_t skippedAtConnect = m_player->PicturesSkipped();
  ASSERT_TRUE(Connected());
  Hold(true);
  // Two groups of pictures (agent-sim's GOP is a second) arrive meanwhile.
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  Hold(false);
  ASSERT_TRUE(WaitForPictures(10));
  const uint64_t skippedBefore = m_player->PicturesSkipped();
  const VideoPlayer::Figures figures = m_player->MeasuredFigures(SteadyNowNs());
  const uint64_t skippedAfter = m_player->PicturesSkipped();
  EXPECT_GT(figures.skipped, 0u);
  EXPECT_GE(figures.skipped, skippedBefore - skippedAtConnect);
  EXPECT_LE(figures.skipped, skippedAfter - skippedAtConnect);
  EXPECT_GT(figures.pictures.late, 0u);
  EXPECT_GT(figures.pictures.arrivalToShown.p99Ns, 1'000'000'000 / kFps);

  // Connect: both count from 0 again (a picture may come late or be skipped right after).
  m_session->Connect();
  const VideoPlayer::Figures afterConnect = m_player->MeasuredFigures(SteadyNowNs());
  EXPECT_LT(afterConnect.skipped, figures.skipped);
  EXPECT_LT(afterConnect.pictures.late, figures.pictures.late);
}

}  // namespace
