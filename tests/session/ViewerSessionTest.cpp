// The viewer's session without any shell, against the project's agent server in this process: two
// sessions side by side, each with its own queue, player and threads, each showing only its own
// channel's pictures; the connection routine's steps and texts; the paced round of ten automatic
// starts, counted down on the status line; and a teardown that ends every thread of the session.
//
// The players here have no video area: SDL 1.2 has one video surface per process, which a real
// display would take for one player alone, so the displays never start SDL and every picture goes
// to the picture observer only, where the test reads agent-sim's frame-counter band and the
// channel's tint back.
#include "session/ViewerSession.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "foundation/Lock.h"
#include "platform/StringIds.h"
#include "playback/DecodedPicture.h"
#include "playback/VideoPlayer.h"
#include "tests/playback/FakeVideoWindowHost.h"
#include "tests/support/FixedConnectionStore.h"
#include "tests/support/LoopbackPeer.h"
#include "tests/support/MapStringTable.h"
#include "tests/support/RecordingSessionObserver.h"
#include "tests/support/ThreadWatch.h"
#include "tests/support/WaitUntil.h"
#include "tools/agent-sim/AgentSim.h"

namespace {

using Kind = RecordingSessionObserver::Kind;
constexpr int kWaitMs = 20000;

std::u16string Number(uint32_t n) {
  const std::string digits = std::to_string(n);
  return std::u16string(digits.begin(), digits.end());
}

// Every text of the language, as "text <number>"; the reconnect texts with their arguments.
MapStringTable Strings() {
  MapStringTable strings;
  for (uint32_t id : str::kAllStrings) {
    strings.Set(id, u"text " + Number(id));
  }
  strings.Set(str::kReconnectWaiting, u"attempt %1 of %2 in %3 s");
  return strings;
}

// The channel agent-sim tinted a picture with (each channel has a U and V of its own below the
// counter band): the channel whose tint is nearest to the mean of the lower half of the picture.
int ChannelOfTint(const DecodedPicture& picture, int channels) {
  const int chromaWidth = picture.width / 2;
  const int chromaHeight = picture.height / 2;
  double u = 0;
  double v = 0;
  int n = 0;
  for (int y = chromaHeight / 2; y < chromaHeight; ++y) {
    for (int x = 0; x < chromaWidth; ++x) {
      u += picture.planes[1][y * picture.pitches[1] + x];
      v += picture.planes[2][y * picture.pitches[2] + x];
      ++n;
    }
  }
  u /= n;
  v /= n;
  int nearest = -1;
  double best = 1e9;
  for (int channel = 0; channel < channels; ++channel) {
    const double du = u - (128 + 48 * std::cos(channel * 2.1));
    const double dv = v - (128 + 48 * std::sin(channel * 2.1));
    const double distance = du * du + dv * dv;
    if (distance < best) {
      best = distance;
      nearest = channel;
    }
  }
  return best < 10 * 10 ? nearest : -1;
}

// One session with the player that shows it, as one cell of a viewer would hold them.
struct Cell {
  struct Seen {
    int counter;
    int channel;
  };

  Cell(const StringTable& strings, const agentsim::Server& server, int channels)
      : session(observer, strings, store, nullptr), player(host, observer, session.Queue()) {
    ConnectionValues values;
    values.server = u"127.0.0.1";
    values.port = PortText(server.Port());
    values.userName = u"demo";
    values.password = u"demo";
    store.Store(values);
    session.SetPlayer(&player);
    player.SetPictureObserver([this, channels](const DecodedPicture& picture) {
      const Seen seen{agentsim::ReadFrameCounter(picture.planes[0], picture.width, picture.height, picture.pitches[0]),
                      ChannelOfTint(picture, channels)};
      LockGuard guard(lock);
      pictures.push_back(seen);
    });
    player.Start();
  }
  ~Cell() {
    // As the main window ends: the session first (its threads, its agent client), then the player.
    session.Stop();
    player.SetThreadEnd();
    player.WaitForExit(WorkerThread::kInfinite);
  }
  std::vector<Seen> Pictures() {
    LockGuard guard(lock);
    return pictures;
  }

  RecordingSessionObserver observer;
  FixedConnectionStore store;
  ViewerSession session;
  FakeVideoWindowHost host;
  VideoPlayer player;
  Lock lock;
  std::vector<Seen> pictures GUARDED_BY(lock);
};

class ViewerSessionTest : public testing::Test {
 protected:
  void SetUp() override {
    // What the displays would put into the environment, there before any thread reads it.
    setenv("SDL_VIDEO_YUV_HWACCEL", "0", 1);
  }
  void TearDown() override {
    if (m_server) {
      m_server->Stop();
    }
  }
  agentsim::Server& StartServer(agentsim::Options options = agentsim::Options()) {
    options.users = {{"demo", "demo"}};
    options.logToStandardError = false;
    m_server = std::make_unique<agentsim::Server>(options);
    std::string error;
    EXPECT_TRUE(m_server->Start(&error)) << error;
    return *m_server;
  }

  MapStringTable m_strings = Strings();
  std::unique_ptr<agentsim::Server> m_server;
};

// Two sessions in one process, to channels 0 and 1 of one server: each has its own queue and its own
// decoding thread, and each player shows only its own channel's pictures, every one of them in
// order (the counter band goes up by one from picture to picture).
TEST_F(ViewerSessionTest, TwoSessionsSideBySideEachDecodeOnlyTheirOwnChannel) {
  agentsim::Options options;
  options.channels = 2;
  options.width = 176;
  options.height = 144;
  agentsim::Server& server = StartServer(options);
  constexpr size_t kPictures = 30;
  {
    Cell first(m_strings, server, options.channels);
    Cell second(m_strings, server, options.channels);
    EXPECT_NE(&first.session.Queue(), &second.session.Queue());
    first.session.StartConnect(0);
    second.session.StartConnect(1);
    ASSERT_TRUE(server.WaitForEvent("login user=demo channel=0 accepted", kWaitMs));
    ASSERT_TRUE(server.WaitForEvent("login user=demo channel=1 accepted", kWaitMs));
    ASSERT_TRUE(WaitUntil([&] { return first.Pictures().size() >= kPictures && second.Pictures().size() >= kPictures; },
                          kWaitMs));
    EXPECT_EQ(ThreadsNamed("decode").size(), 2u);
    EXPECT_EQ(ThreadsNamed("connect").size(), 2u);

    for (Cell* cell : {&first, &second}) {
      const int channel = cell == &first ? 0 : 1;
      const std::vector<Cell::Seen> seen = cell->Pictures();
      int previous = -1;
      for (size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].channel, channel) << "picture " << i << " of channel " << channel;
        ASSERT_GE(seen[i].counter, 0) << "picture " << i << " of channel " << channel;
        if (previous >= 0) {
          EXPECT_EQ(seen[i].counter, (previous + 1) % static_cast<int>(agentsim::kCounterModulo))
              << "picture " << i << " of channel " << channel;
        }
        previous = seen[i].counter;
      }
      // Each session told its own observer of its own connection.
      const std::vector<std::u16string> texts = cell->observer.StatusTexts();
      EXPECT_NE(std::find(texts.begin(), texts.end(), u"text " + Number(str::kConnected)), texts.end());
      EXPECT_EQ(cell->observer.Count(Kind::kLinkDown), 0);
    }
    EXPECT_EQ(first.session.StartsMade(), 1u);
    EXPECT_EQ(second.session.StartsMade(), 1u);
  }
  // Every thread of both sessions and players has ended.
  EXPECT_TRUE(WaitUntil(
      [] { return ThreadsNamed("decode").empty() && ThreadsNamed("connect").empty() && ThreadsNamed("net").empty(); }));
}

// The routine's steps as the status line shows them, then the connection's own texts; the stored
// port's low 16 bits only.
TEST_F(ViewerSessionTest, AStartShowsItsStepsAndLogsInWithTheStoredValues) {
  agentsim::Server& server = StartServer();
  Cell cell(m_strings, server, 4);
  ConnectionValues values;
  values.server = u"127.0.0.1";
  values.port = PortText(server.Port() + 65536u);
  values.userName = u"demo";
  values.password = u"demo";
  cell.store.Store(values);
  cell.session.SetSelectedChannel(2);
  cell.session.Connect();
  ASSERT_TRUE(server.WaitForEvent("login user=demo channel=2 accepted", kWaitMs));
  ASSERT_TRUE(WaitUntil([&] { return cell.observer.StatusTexts().size() >= 4; }));
  const std::vector<std::u16string> texts = cell.observer.StatusTexts();
  const std::vector<std::u16string> expected = {u"text 122", u"text 123", u"text 133", u"text 144"};
  EXPECT_EQ(std::vector<std::u16string>(texts.begin(), texts.begin() + 4), expected);
  EXPECT_EQ(cell.session.CurrentChannel(), 2);
  EXPECT_TRUE(WaitUntil([&] { return !cell.session.IsStarting(); }));
}

// A server that is not there: the press and exactly ten automatic starts, each waiting attempt shown
// and counted down, then the end of the round on the status line; the connect button starts again.
TEST_F(ViewerSessionTest, TenPacedAutomaticStartsThenTheRoundEnds) {
  agentsim::Server& server = StartServer();
  Cell cell(m_strings, server, 4);
  ConnectionValues values;
  values.server = u"127.0.0.1";
  values.port = PortText(UnusedLoopbackPort());
  cell.store.Store(values);
  cell.session.SetReconnectPacing(1500, 1500);
  cell.session.Connect();
  ASSERT_TRUE(WaitUntil([&] { return cell.session.StartsMade() == 2; }, kWaitMs));
  cell.session.SetReconnectPacing(1, 1);
  ASSERT_TRUE(WaitUntil([&] { return cell.session.Reconnect().stopped == ReconnectPolicy::StopReason::kBudgetSpent; },
                        kWaitMs));
  EXPECT_EQ(cell.session.StartsMade(), 11u);
  EXPECT_EQ(cell.observer.Count(Kind::kLinkDown), 11);
  const std::vector<std::u16string> texts = cell.observer.StatusTexts();
  // The first attempt waited one and a half seconds: shown with two seconds to go, then one.
  std::vector<std::u16string> first;
  for (const std::u16string& text : texts) {
    if (text.rfind(u"attempt 1 ", 0) == 0) {
      first.push_back(text);
    }
  }
  EXPECT_EQ(first, (std::vector<std::u16string>{u"attempt 1 of 10 in 2 s", u"attempt 1 of 10 in 1 s"}));
  EXPECT_EQ(texts.back(), u"text 212");
  EXPECT_FALSE(cell.session.ReconnectPending());
  cell.session.Connect();
  EXPECT_TRUE(WaitUntil(
      [&] {
        return cell.session.StartsMade() == 22u && !cell.session.IsStarting() && !cell.session.ReconnectPending();
      },
      kWaitMs));
}

// The check and the connection start are one routine on one thread: an automatic start whose time
// comes while a check waits for its server runs only once the check has ended, so it never replaces
// the test session under the check (whose outcome would then be the stored server's).
TEST_F(ViewerSessionTest, AnAutomaticStartWaitsWhileACheckRuns) {
  FullListener silent;
  ASSERT_TRUE(silent.IsReady());
  agentsim::Server& server = StartServer();
  Cell cell(m_strings, server, 4);
  ConnectionValues stored;
  stored.server = u"127.0.0.1";
  stored.port = PortText(UnusedLoopbackPort());
  cell.store.Store(stored);
  cell.session.SetReconnectPacing(200, 200);
  cell.session.Connect();
  ASSERT_TRUE(WaitUntil([&] { return cell.session.ReconnectPending(); }));
  RecordingSessionObserver dialog;
  ConnectionValues entries;
  entries.server = u"127.0.0.1";
  entries.port = PortText(silent.Port());
  ASSERT_TRUE(cell.session.StartCheck(entries, dialog));
  // Well past the start's time: it has not run while the check waits (this can only be waited for,
  // briefly).
  EXPECT_FALSE(WaitUntil([&] { return cell.session.StartsMade() > 1; }, 1000));
  EXPECT_FALSE(cell.session.IsCheckFinished());
  cell.session.RequestCheckStop();
  ASSERT_TRUE(WaitUntil([&] { return cell.session.IsCheckFinished(); }));
  EXPECT_TRUE(WaitUntil([&] { return cell.session.StartsMade() == 2; }));
  EXPECT_EQ(dialog.Count(Kind::kCheckFinished), 0);
}

// A lost connection's automatic start waits for its time. A check meanwhile that succeeds makes
// the tested session the live one, and the waiting start goes with the lost session it was for:
// served later, it would close the adopted session (with a camera it may be moving) for one of its
// own. A check that fails leaves the main window as it was, the start waiting.
TEST_F(ViewerSessionTest, ASuccessfulCheckDropsTheWaitingAutomaticStart) {
  agentsim::Server& server = StartServer();
  struct Case {
    const char* name;
    std::u16string password;
    bool succeeds;
  };
  const Case cases[] = {{"the check succeeds", u"demo", true}, {"the check fails", u"wrong", false}};
  for (const Case& c : cases) {
    Cell cell(m_strings, server, 4);
    ConnectionValues stored;
    stored.server = u"127.0.0.1";
    stored.port = PortText(UnusedLoopbackPort());
    cell.store.Store(stored);
    // The waiting start's time lies far beyond the check.
    cell.session.SetReconnectPacing(600000, 600000);
    cell.session.Connect();
    ASSERT_TRUE(WaitUntil([&] { return cell.session.ReconnectPending(); })) << c.name;
    RecordingSessionObserver dialog;
    ConnectionValues entries;
    entries.server = u"127.0.0.1";
    entries.port = PortText(server.Port());
    entries.userName = u"demo";
    entries.password = c.password;
    entries.defaultChannel = u"2";
    ASSERT_TRUE(cell.session.StartCheck(entries, dialog)) << c.name;
    ASSERT_TRUE(dialog.WaitForCount(Kind::kCheckFinished, 1, kWaitMs)) << c.name;
    const CheckResult result = dialog.CheckResults().back();
    ASSERT_EQ(result.succeeded, c.succeeds) << c.name;
    if (result.succeeded) {
      cell.session.AdoptTestedSession(result.channel);
    }
    EXPECT_EQ(cell.session.ReconnectPending(), !c.succeeds) << c.name;
    EXPECT_EQ(cell.session.StartsMade(), 1u) << c.name;
  }
}

// Stop while a test login waits for a server that never answers: the check's wait ends at once,
// nothing is posted, and the session's threads end.
TEST_F(ViewerSessionTest, StopEndsAWaitingCheckAndEveryThread) {
  FullListener silent;
  ASSERT_TRUE(silent.IsReady());
  agentsim::Server& server = StartServer();
  RecordingSessionObserver dialog;
  {
    Cell cell(m_strings, server, 4);
    ConnectionValues entries;
    entries.server = u"127.0.0.1";
    entries.port = PortText(silent.Port());
    ASSERT_TRUE(cell.session.StartCheck(entries, dialog));
    ASSERT_TRUE(WaitUntil([] { return !ThreadsNamed("net").empty(); }));
    EXPECT_FALSE(cell.session.IsCheckFinished());
  }
  EXPECT_TRUE(WaitUntil([] { return ThreadsNamed("connect").empty() && ThreadsNamed("net").empty(); }));
  EXPECT_EQ(dialog.Count(Kind::kCheckFinished), 0);
}

}  // namespace
