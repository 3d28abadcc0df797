/*
 * Runs a live start or a settings check as one blocking sequence: the old agent client is closed,
 * the queue emptied, then the narrowed values go to LiveShowDataProvider, which sends the login.
 * StartLive returns without learning the login's outcome, while TestLogin waits for it and turns
 * it into a CheckResult. Only StartLive writes m_server and m_port, so a test leaves the next
 * start's fallback port alone.
 */
#include "session/ConnectionStarter.h"

#include <algorithm>

#include "foundation/StepTrace.h"
#include "foundation/TextConversions.h"
#include "platform/StringIds.h"
#include "platform/StringTable.h"
#include "playback/FrameQueue.h"
#include "playback/VideoPlayer.h"
#include "session/ConnectionStore.h"
#include "session/ServerCheck.h"
#include "session/SessionObserver.h"

namespace {

// Overwrites a text that held a password before it is freed.
void Wipe(std::string& text) {
  std::fill(text.begin(), text.end(), '\0');
  text.clear();
}

}  // namespace

ConnectionStarter::ConnectionStarter(LiveShowDataProvider& live, FrameQueue& queue, SessionObserver& observer,
                                     const StringTable& strings, ConnectionStore& store)
    : m_live(live), m_queue(queue), m_observer(observer), m_strings(strings), m_store(store) {}

void ConnectionStarter::CloseOld() {
  // Closing waits for the network thread that fills the queue, so no late chunk can land after the
  // Clear.
  m_live.CloseConnection();
  m_queue.Clear();
}

void ConnectionStarter::Open(const ConnectionValues& values, uint8_t channel, LiveShowDataProvider::LoginKind kind) {
  std::string userName = NarrowLow8(values.userName);
  std::string password = NarrowLow8(values.password);
  m_live.OpenConnection(channel, NarrowLow8(values.server), values.Port(), userName, password, kind);
  Wipe(password);
}

void ConnectionStarter::StartLive(const LiveStart& start) {
  step_trace::Mark("connection_thread");
  m_observer.OnStatusText(m_strings.Load(str::kConnectionStarting));

  CloseOld();
  if (start.player != nullptr) {
    start.player->OnConnectionStart();
  }
  if (start.oldSessionClosed) {
    start.oldSessionClosed();
  }

  m_observer.OnStatusText(m_strings.Load(str::kConnectionOpening));

  // m_port still holds the previous start's port, so Load must run before it is overwritten: after
  // a start on port 5000, Load gets 5000; the first start passes 0.
  ConnectionValues values = m_store.Load(m_port);
  m_server = NarrowLow8(values.server);
  m_port = values.Port();
  step_trace::Mark("connection_opening");
  Open(values, start.channel ? start.channel() : 0, LiveShowDataProvider::LoginKind::kSession);
  values.WipePassword();
  if (start.afterOpen) {
    start.afterOpen();
  }
}

std::optional<CheckResult> ConnectionStarter::TestLogin(ConnectionValues entries, const std::stop_token& stop) {
  // Closing the old session reports no lost link, and the test login reports none of its own: no
  // failure here starts a reconnect of the main window, whose login would then pass for the
  // check's.
  CloseOld();
  const uint8_t channel = ServerCheck::ChannelOf(entries.DefaultChannelIndex());
  bool answered = false;
  if (!stop.stop_requested()) {
    Open(entries, channel, LiveShowDataProvider::LoginKind::kTest);
    answered = m_live.WaitForServerInfo(ServerCheck::kAnswerTimeoutMs, stop);
  }
  entries.WipePassword();
  // A stop during the wait gives nullopt even if the answer had arrived; a time-out without a stop
  // leaves answered false and still yields a result.
  if (stop.stop_requested()) {
    return std::nullopt;
  }
  return ServerCheck::Outcome(m_live, answered, channel);
}
