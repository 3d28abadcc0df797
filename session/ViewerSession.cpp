#include "session/ViewerSession.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <initializer_list>
#include <utility>

#include "foundation/StepTrace.h"
#include "platform/StringIds.h"
#include "platform/StringTable.h"
#include "playback/VideoPlayer.h"

namespace {

// The text with %1, %2 ... replaced by the values, in that order (a text without them is shown as
// it is).
std::u16string Fill(std::u16string text, std::initializer_list<int> values) {
  int n = 1;
  for (int value : values) {
    const std::string key = "%" + std::to_string(n++);
    const std::u16string marker(key.begin(), key.end());
    const std::string digits = std::to_string(value);
    const std::u16string replacement(digits.begin(), digits.end());
    for (size_t at = text.find(marker); at != std::u16string::npos; at = text.find(marker, at + replacement.size())) {
      text.replace(at, marker.size(), replacement);
    }
  }
  return text;
}

}  // namespace

// --- The live data source's events --------------------------------------------------------------

void ViewerSession::LiveEvents::OnStatusText(std::u16string text) {
  m_session.m_observer.OnStatusText(std::move(text));
}

void ViewerSession::LiveEvents::OnLinkDown() {
  // The picture turns stale at once; then the shell hears of it, and the policy decides.
  if (VideoPlayer* player = m_session.m_player.load()) {
    player->OnLinkDown();
  }
  m_session.m_observer.OnLinkDown();
  m_session.OnLinkLost();
}

void ViewerSession::LiveEvents::OnLoginRefused() {
  // The shell's login-failure message is answered before the round ends.
  m_session.m_observer.OnLoginRefused();
  m_session.OnLoginRefused();
}

void ViewerSession::LiveEvents::OnServerInfo(wire::ServerInfoBlock block) {
  m_session.m_observer.OnServerInfo(block);
}

void ViewerSession::LiveEvents::OnStreamStable() {
  m_session.OnStreamStable();
  m_session.m_observer.OnStreamStable();
}

// --- Construction and the requests --------------------------------------------------------------

ViewerSession::ViewerSession(SessionObserver& observer, const StringTable& strings, ConnectionStore& store,
                             StreamDump* dump)
    : m_observer(observer),
      m_strings(strings),
      m_live(m_liveEvents, strings, m_queue, dump),
      m_starter(m_live, m_queue, observer, strings, store) {
  m_thread = std::thread([this] { Run(); });
}

ViewerSession::~ViewerSession() {
  Stop();
}

int32_t ViewerSession::ChannelOf(int selectedIndex) {
  return selectedIndex < 0 || selectedIndex > kHighestChannel ? 0 : selectedIndex;
}

void ViewerSession::Push(Command command) {
  m_commands.push_back(std::move(command));
  m_changed.NotifyAll();
}

bool ViewerSession::RequestStartLocked(int32_t channel) {
  m_currentChannel.store(channel);
  if (m_starting || m_ending) {
    return false;  // dropped; the running routine opens the current channel if it has not yet
  }
  m_starting = true;
  m_oldSessionClosed = false;
  m_startsMade.fetch_add(1);
  Command start;
  start.kind = Command::Kind::kStart;
  Push(std::move(start));
  return true;
}

void ViewerSession::Connect() {
  step_trace::Mark("connect_request");
  const int32_t channel = ChannelOf(m_selected.load());
  // The figures' counts begin again with the round.
  m_reconnects.store(0);
  if (VideoPlayer* player = m_player.load()) {
    player->ResetCounts();
  }
  LockGuard guard(m_lock);
  m_linkDownPending = false;
  Command restart;
  restart.kind = Command::Kind::kRestartRound;
  Push(std::move(restart));
  RequestStartLocked(channel);
}

void ViewerSession::StartConnect(int32_t channel) {
  LockGuard guard(m_lock);
  RequestStartLocked(channel);
}

void ViewerSession::ChangeChannel(int index) {
  step_trace::Mark("switch_request");
  m_queue.Clear();
  m_currentChannel.store(index);
  m_live.SwitchChannel(0, static_cast<uint8_t>(index));
}

RequestResult ViewerSession::SendPtzCommand(uint8_t command) {
  return m_live.SendPtzCommand(command);
}

void ViewerSession::SettingsClosed() {
  LockGuard guard(m_lock);
  Command closed;
  closed.kind = Command::Kind::kSettingsClosed;
  Push(std::move(closed));
}

void ViewerSession::SetKeepReconnecting(bool keep) {
  m_keepReconnecting.store(keep);
  LockGuard guard(m_lock);
  Command command;
  command.kind = Command::Kind::kKeepReconnecting;
  command.flag = keep;
  Push(std::move(command));
}

void ViewerSession::SetReconnectPacing(int firstDelayMs, int longestDelayMs) {
  LockGuard guard(m_lock);
  Command command;
  command.kind = Command::Kind::kPacing;
  command.first = firstDelayMs;
  command.second = longestDelayMs;
  Push(std::move(command));
}

void ViewerSession::SetAfterOpenConnection(std::function<void()> hook) {
  LockGuard guard(m_lock);
  m_afterOpenConnection = std::move(hook);
}

void ViewerSession::OnLinkLost() {
  LockGuard guard(m_lock);
  m_currentChannel.store(ChannelOf(m_selected.load()));
  if (m_starting) {
    if (m_oldSessionClosed) {
      // The loss of the connection that the running start has just opened: served when the start
      // has ended, so that the round goes on.
      m_linkDownPending = true;
    }
    // Otherwise the old session's loss, which this start is already replacing.
    return;
  }
  Command lost;
  lost.kind = Command::Kind::kLinkLost;
  Push(std::move(lost));
}

void ViewerSession::OnLoginRefused() {
  LockGuard guard(m_lock);
  m_linkDownPending = false;
  Command refused;
  refused.kind = Command::Kind::kLoginRefused;
  Push(std::move(refused));
}

void ViewerSession::OnStreamStable() {
  LockGuard guard(m_lock);
  Command stable;
  stable.kind = Command::Kind::kStreamStable;
  Push(std::move(stable));
}

// --- The check ------------------------------------------------------------------------------------

bool ViewerSession::StartCheck(ConnectionValues entries, SessionObserver& dialog) {
  LockGuard guard(m_lock);
  if (!m_checkFinished || m_ending) {
    entries.WipePassword();
    return false;
  }
  m_checkFinished = false;
  m_checkStop = std::stop_source();
  m_checkDialog = &dialog;
  Command check;
  check.kind = Command::Kind::kCheck;
  check.entries = std::move(entries);
  Push(std::move(check));
  return true;
}

void ViewerSession::RequestCheckStop() {
  // Under the lock, so that the check either has posted already or sees the stop before it posts.
  LockGuard guard(m_lock);
  m_checkStop.request_stop();
}

bool ViewerSession::IsCheckFinished() const {
  LockGuard guard(m_lock);
  return m_checkFinished;
}

bool ViewerSession::NotifyWhenCheckFinished(std::function<void()> wake) {
  LockGuard guard(m_lock);
  if (m_checkFinished) {
    m_checkWake = nullptr;
    return false;
  }
  m_checkWake = std::move(wake);
  return true;
}

void ViewerSession::AdoptTestedSession(uint8_t channel) {
  m_live.SetVideoAccepted(true);
  m_queue.Clear();
  m_live.SwitchChannel(0, channel);
}

void ViewerSession::RunCheck(ConnectionValues entries) {
  std::stop_token stop;
  {
    LockGuard guard(m_lock);
    stop = m_checkStop.get_token();
  }
  std::optional<CheckResult> result;
  if (m_player.load() != nullptr) {
    result = m_starter.TestLogin(std::move(entries), stop);
  } else {
    entries.WipePassword();  // nothing to check with: no result
  }
  LockGuard guard(m_lock);
  if (result && !stop.stop_requested() && m_checkDialog != nullptr) {
    if (result->succeeded) {
      // The tested session is the one the dialog makes live: an automatic start still waiting was
      // for the session the test login closed, and served now it would close the new one. Dropped
      // before the dialog hears of the success, by this thread, which alone serves it.
      m_waiting.reset();
      m_published.pending = false;
    }
    m_checkDialog->OnCheckFinished(*result);
  }
  m_checkFinished = true;
  m_checkDialog = nullptr;
  // Under the lock, so that an owner that takes its wake back knows it will not run afterwards.
  if (m_checkWake) {
    m_checkWake();
    m_checkWake = nullptr;
  }
}

// --- The connection thread ------------------------------------------------------------------------

void ViewerSession::Run() {
  pthread_setname_np(pthread_self(), "connect");
  for (;;) {
    std::optional<Command> command;
    {
      LockGuard guard(m_lock);
      for (;;) {
        if (m_ending) {
          return;
        }
        if (!m_commands.empty()) {
          command = std::move(m_commands.front());
          m_commands.pop_front();
          break;
        }
        if (!m_waiting) {
          m_changed.Wait(m_lock);
          continue;
        }
        // The waiting start, or its countdown, is the next thing to do.
        const auto next = std::min(m_waiting->startAt, m_waiting->nextCountdown);
        if (Condition::Clock::now() >= next) {
          break;
        }
        m_changed.WaitUntil(m_lock, next);
      }
    }
    if (command) {
      Execute(*command);
    } else {
      ServeWaitingStart();
    }
  }
}

void ViewerSession::Execute(Command& command) {
  switch (command.kind) {
    case Command::Kind::kRestartRound:
      DropWaitingStart();
      m_policy.Restart();
      break;
    case Command::Kind::kStart:
      RunLiveStart();
      break;
    case Command::Kind::kLinkLost:
      if (!m_waiting) {
        ScheduleReconnect();
      }
      // Otherwise a start is on the way.
      break;
    case Command::Kind::kLoginRefused:
      DropWaitingStart();
      m_policy.OnLoginRefused();
      ShowStopped(ReconnectPolicy::StopReason::kLoginRefused);
      break;
    case Command::Kind::kStreamStable:
      m_policy.OnStreamStable();
      break;
    case Command::Kind::kSettingsClosed:
      m_policy.Restart();
      break;
    case Command::Kind::kKeepReconnecting: {
      m_policy.SetKeepReconnecting(command.flag);
      bool starting = false;
      {
        LockGuard guard(m_lock);
        starting = m_starting;
      }
      if (command.flag && m_policy.Stopped() == ReconnectPolicy::StopReason::kBudgetSpent && !starting && !m_waiting) {
        ScheduleReconnect();
      }
      break;
    }
    case Command::Kind::kPacing:
      m_policy.SetPacing(command.first, command.second);
      break;
    case Command::Kind::kCheck:
      RunCheck(std::move(command.entries));
      break;
  }
  Publish();
}

void ViewerSession::RunLiveStart() {
  ConnectionStarter::LiveStart start;
  start.player = m_player.load();
  start.channel = [this] { return static_cast<uint8_t>(m_currentChannel.load()); };
  start.oldSessionClosed = [this] {
    LockGuard guard(m_lock);
    m_oldSessionClosed = true;
  };
  {
    LockGuard guard(m_lock);
    start.afterOpen = m_afterOpenConnection;
  }
  m_starter.StartLive(start);

  bool linkDownPending = false;
  {
    LockGuard guard(m_lock);
    m_starting = false;
    linkDownPending = m_linkDownPending;
    m_linkDownPending = false;
  }
  if (linkDownPending && !m_waiting) {
    ScheduleReconnect();
  }
}

void ViewerSession::ScheduleReconnect() {
  const ReconnectPolicy::Decision decision = m_policy.OnConnectionLost();
  if (!decision.retry) {
    DropWaitingStart();
    ShowStopped(decision.stopped);
    return;
  }
  const auto now = Condition::Clock::now();
  m_waiting = WaitingStart{decision, now + std::chrono::milliseconds(decision.delayMs),
                           now + std::chrono::milliseconds(kCountdownStepMs)};
  Publish();
  ShowCountdown();
}

void ViewerSession::DropWaitingStart() {
  m_waiting.reset();
  Publish();
}

void ViewerSession::ServeWaitingStart() {
  if (!m_waiting) {
    return;
  }
  if (Condition::Clock::now() >= m_waiting->startAt) {
    // Its time has come: the start is asked for as the waiting one goes, so that an observer never
    // sees neither.
    m_waiting.reset();
    LockGuard guard(m_lock);
    m_published.pending = false;
    if (RequestStartLocked(ChannelOf(m_selected.load()))) {
      m_reconnects.fetch_add(1);
    }
    return;
  }
  m_waiting->nextCountdown += std::chrono::milliseconds(kCountdownStepMs);
  ShowCountdown();
}

void ViewerSession::ShowCountdown() {
  if (!m_waiting) {
    return;
  }
  // Whole seconds, rounded up: "in 1 s" until the start.
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(m_waiting->startAt - Condition::Clock::now());
  const int secondsLeft = static_cast<int>((std::max<int64_t>(0, left.count()) + 999) / 1000);
  const ReconnectPolicy::Decision& waiting = m_waiting->decision;
  const std::u16string format =
      m_strings.Load(waiting.unlimited ? str::kReconnectWaitingUnlimited : str::kReconnectWaiting);
  m_observer.OnStatusText(waiting.unlimited ? Fill(format, {waiting.attempt, secondsLeft})
                                            : Fill(format, {waiting.attempt, ReconnectPolicy::kBudget, secondsLeft}));
}

void ViewerSession::ShowStopped(ReconnectPolicy::StopReason reason) {
  if (reason == ReconnectPolicy::StopReason::kLoginRefused) {
    m_observer.OnStatusText(m_strings.Load(str::kReconnectLoginRefused));
  } else if (reason == ReconnectPolicy::StopReason::kBudgetSpent) {
    m_observer.OnStatusText(Fill(m_strings.Load(str::kReconnectStopped), {ReconnectPolicy::kBudget}));
  }
}

void ViewerSession::Publish() {
  ReconnectState state;
  state.failuresInARow = m_policy.FailuresInARow();
  state.attemptsLeft = m_policy.AttemptsLeft();
  state.stopped = m_policy.Stopped();
  state.pending = m_waiting.has_value();
  LockGuard guard(m_lock);
  m_published = state;
}

ViewerSession::Figures ViewerSession::MeasuredFigures(int64_t nowNs) const {
  Figures figures;
  figures.receivedBytesPerSecond = m_live.ReceivedBytesPerSecond(nowNs);
  figures.reconnects = m_reconnects.load();
  return figures;
}

ViewerSession::ReconnectState ViewerSession::Reconnect() const {
  LockGuard guard(m_lock);
  return m_published;
}

bool ViewerSession::ReconnectPending() const {
  LockGuard guard(m_lock);
  return m_published.pending;
}

bool ViewerSession::IsStarting() const {
  LockGuard guard(m_lock);
  return m_starting;
}

// --- Teardown -------------------------------------------------------------------------------------

void ViewerSession::Stop() {
  {
    LockGuard guard(m_lock);
    m_ending = true;
    m_checkStop.request_stop();
    for (Command& command : m_commands) {
      command.entries.WipePassword();
    }
    m_commands.clear();
  }
  m_changed.NotifyAll();
  if (m_thread.joinable()) {
    m_thread.join();
  }
  {
    // A check that was asked for but never ran has finished all the same.
    LockGuard guard(m_lock);
    m_checkFinished = true;
    m_checkDialog = nullptr;
    if (m_checkWake) {
      m_checkWake();
      m_checkWake = nullptr;
    }
  }
  m_live.CloseConnection();
}
