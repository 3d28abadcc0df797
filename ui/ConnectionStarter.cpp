/*
 * Replaces the viewer's connection on a worker thread and paces the automatic retries with two
 * timers. OnConnect and the reconnect timer both lead to StartConnect, whose thread closes the old
 * connection, resets the player, loads the settings and opens the new one. A lost link passes
 * through OnLinkDown to ScheduleReconnect, where the policy chooses between a timed retry and a
 * stop. m_threadRunning and m_oldSessionClosed show how far the thread has come, so that a loss
 * can be ignored, or held until OnThreadEnded.
 */
#include "ui/ConnectionStarter.h"

#include <pthread.h>

#include <algorithm>
#include <utility>

#include "foundation/TextConversions.h"
#include "platform/StringIds.h"
#include "platform/StringTable.h"
#include "session/LiveShowDataProvider.h"
#include "session/SessionObserver.h"
#include "settings/ConnectionSettings.h"

namespace {

// The text with %1, %2 ... replaced by the values (a text without them is shown as it is).
QString Fill(QString text, std::initializer_list<int> values) {
  int n = 1;
  for (int value : values) {
    // The inserted numbers contain no percent sign, so later rounds leave them alone: "%1 of %2"
    // with 3 and 10 gives "3 of 10".
    text.replace(QStringLiteral("%") + QString::number(n++), QString::number(value));
  }
  return text;
}

std::string Narrow(const QString& text) {
  return NarrowLow8(
      std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<size_t>(text.size())));
}

// Overwrites a text that held a password before it is freed.
void Wipe(std::string& text) {
  std::fill(text.begin(), text.end(), '\0');
  text.clear();
}

void Wipe(QString& text) {
  text.fill(QChar(0));
  text.clear();
}

}  // namespace

ConnectionStarter::ConnectionStarter(LiveShowDataProvider& source, SessionObserver& window, const StringTable& strings,
                                     Hooks hooks)
    : m_source(source), m_window(window), m_strings(strings), m_hooks(std::move(hooks)) {
  m_reconnectTimer.setSingleShot(true);
  QObject::connect(&m_reconnectTimer, &QTimer::timeout, [this] {
    m_countdownTimer.stop();
    // The selection is read when the wait ends, so a channel chosen during the wait is the one
    // opened.
    StartConnect(ChannelOf(m_hooks.selectedChannel ? m_hooks.selectedChannel() : -1));
  });
  m_countdownTimer.setInterval(kCountdownStepMs);
  QObject::connect(&m_countdownTimer, &QTimer::timeout, [this] { ShowCountdown(); });
}

ConnectionStarter::~ConnectionStarter() {
  // Destroying a std::thread that is still joinable ends the program, so the thread is joined
  // here.
  Stop();
}

int32_t ConnectionStarter::ChannelOf(int selectedIndex) {
  // An index above the highest channel becomes 0 like a missing selection (-1); it is not clamped
  // to the highest.
  return selectedIndex < 0 || selectedIndex > kHighestChannel ? 0 : selectedIndex;
}

void ConnectionStarter::OnConnect() {
  const int32_t channel = ChannelOf(m_hooks.selectedChannel ? m_hooks.selectedChannel() : -1);
  // Without these resets the old wait would later replace the new connection, or a pending loss
  // would schedule one more retry.
  m_reconnectTimer.stop();
  m_countdownTimer.stop();
  m_linkDownPending = false;
  m_policy.Restart();
  StartConnect(channel);
}

void ConnectionStarter::OnLinkDown() {
  // Stored before the thread is checked, so a running thread that has not yet read the channel
  // opens this one.
  m_currentChannel.store(ChannelOf(m_hooks.selectedChannel ? m_hooks.selectedChannel() : -1));
  if (m_threadRunning.load()) {
    if (m_oldSessionClosed.load()) {
      // The loss of the connection that the running thread has just opened: served when the
      // thread has ended, so that the reconnect chain goes on.
      m_linkDownPending = true;
    }
    // Otherwise the old session's loss, which this thread is already replacing.
    return;
  }
  if (m_reconnectTimer.isActive()) {
    return;  // its start is on the way
  }
  ScheduleReconnect();
}

void ConnectionStarter::OnLoginRefused() {
  m_reconnectTimer.stop();
  m_countdownTimer.stop();
  // A loss left pending would make OnThreadEnded schedule a retry after the refusal.
  m_linkDownPending = false;
  m_policy.OnLoginRefused();
  ShowStopped(ReconnectPolicy::StopReason::kLoginRefused);
}

void ConnectionStarter::OnStreamStable() {
  m_policy.OnStreamStable();
}

void ConnectionStarter::OnSettingsClosed() {
  m_policy.Restart();
}

void ConnectionStarter::SetKeepReconnecting(bool keep) {
  m_policy.SetKeepReconnecting(keep);
  // Only a chain that ran out of budget is resumed here; one ended by a refused login stays
  // stopped.
  if (keep && m_policy.Stopped() == ReconnectPolicy::StopReason::kBudgetSpent && !m_threadRunning.load() &&
      !m_reconnectTimer.isActive()) {
    ScheduleReconnect();
  }
}

void ConnectionStarter::ScheduleReconnect() {
  const ReconnectPolicy::Decision decision = m_policy.OnConnectionLost();
  if (!decision.retry) {
    m_countdownTimer.stop();
    ShowStopped(decision.stopped);
    return;
  }
  m_waiting = decision;
  m_reconnectTimer.start(decision.delayMs);
  // Comes after the timer's start, because ShowCountdown shows nothing while that timer is
  // inactive.
  ShowCountdown();
  if (decision.delayMs > kCountdownStepMs) {
    m_countdownTimer.start();
  }
}

void ConnectionStarter::ShowCountdown() {
  if (!m_reconnectTimer.isActive()) {
    m_countdownTimer.stop();
    return;
  }
  // Whole seconds, rounded up: "in 1 s" until the start.
  const int secondsLeft = (std::max(0, m_reconnectTimer.remainingTime()) + 999) / 1000;
  const QString format = QString::fromStdU16String(
      m_strings.Load(m_waiting.unlimited ? str::kReconnectWaitingUnlimited : str::kReconnectWaiting));
  // The limited text takes the budget as its second value, which moves the seconds to %3. With
  // 2500 ms left, the seconds are (2500 + 999) / 1000 = 3.
  SendStatus(m_waiting.unlimited ? Fill(format, {m_waiting.attempt, secondsLeft})
                                 : Fill(format, {m_waiting.attempt, ReconnectPolicy::kBudget, secondsLeft}));
}

void ConnectionStarter::ShowStopped(ReconnectPolicy::StopReason reason) {
  if (reason == ReconnectPolicy::StopReason::kLoginRefused) {
    SendStatus(str::kReconnectLoginRefused);
  } else if (reason == ReconnectPolicy::StopReason::kBudgetSpent) {
    SendStatus(Fill(QString::fromStdU16String(m_strings.Load(str::kReconnectStopped)), {ReconnectPolicy::kBudget}));
  }
}

void ConnectionStarter::StartConnect(int32_t channel) {
  m_currentChannel.store(channel);
  if (m_threadRunning.load()) {
    return;  // dropped; the running thread opens the current channel if it has not yet
  }
  if (m_thread.joinable()) {
    // Needed even though the work is over: assigning to a joinable std::thread ends the program.
    // At most the postThreadEnded hook is still running.
    m_thread.join();  // it has done its last step
  }
  m_threadRunning.store(true);
  // Reset before the thread starts; a value left true by the last run would make the old session's
  // loss look like the new one's.
  m_oldSessionClosed.store(false);
  m_startsMade.fetch_add(1);
  m_thread = std::thread([this] { ConnectThreadProc(); });
}

void ConnectionStarter::OnThreadEnded() {
  // A newer thread may be running by now; the loss then stays pending until a call finds none
  // running.
  if (m_threadRunning.load() || !m_linkDownPending) {
    return;
  }
  m_linkDownPending = false;
  ScheduleReconnect();
}

void ConnectionStarter::Stop() {
  // The timers go first, since a later timeout would start another thread. The join then waits for
  // a connection attempt in progress to return.
  m_reconnectTimer.stop();
  m_countdownTimer.stop();
  m_linkDownPending = false;
  if (m_thread.joinable()) {
    m_thread.join();
  }
}

void ConnectionStarter::SendStatus(uint32_t stringId) {
  m_window.OnStatusText(m_strings.Load(stringId));
}

void ConnectionStarter::SendStatus(const QString& text) {
  m_window.OnStatusText(text.toStdU16String());
}

void ConnectionStarter::ConnectThreadProc() {
  pthread_setname_np(pthread_self(), "connect");
  SendStatus(str::kConnectionStarting);

  m_source.CloseConnection();
  if (m_hooks.resetPlayer) {
    m_hooks.resetPlayer();
  }
  // Set only after the close and the player's reset: until then OnLinkDown takes a loss for the
  // old session's and ignores it.
  m_oldSessionClosed.store(true);

  SendStatus(str::kConnectionOpening);

  // Read afresh at each start, so a retry uses the settings stored by then.
  ConnectionSettings settings = LoadConnectionSettings(static_cast<uint16_t>(m_port & 0xFFFF));
  m_server = Narrow(settings.server);
  m_port = settings.port;
  std::string userName = Narrow(settings.userName);
  std::string password = Narrow(settings.password);
  Wipe(settings.password);

  // The channel is read only now, so a change made during the close still counts; a later one does
  // not affect this opening.
  m_source.OpenConnection(static_cast<uint8_t>(m_currentChannel.load()), m_server,
                          static_cast<uint16_t>(m_port & 0xFFFF), userName, password);
  Wipe(password);
  if (m_afterOpenConnection) {
    m_afterOpenConnection();
  }

  // Cleared before the hook runs, because OnThreadEnded returns early while it is true and a
  // pending loss would go unserved.
  m_threadRunning.store(false);
  if (m_hooks.postThreadEnded) {
    m_hooks.postThreadEnded();
  }
}
