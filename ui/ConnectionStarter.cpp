#include "ui/ConnectionStarter.h"

#include <pthread.h>

#include <algorithm>
#include <utility>

#include "foundation/TextConversions.h"
#include "platform/MessageTarget.h"
#include "platform/StringIds.h"
#include "platform/StringTable.h"
#include "playback/VideoPlayer.h"
#include "playback/live/LiveShowDataProvider.h"
#include "settings/ConnectionSettings.h"

namespace {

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

ConnectionStarter::ConnectionStarter(LiveShowDataProvider& source, MessageTarget& window, const StringTable& strings,
                                     Hooks hooks)
    : m_source(source), m_window(window), m_strings(strings), m_hooks(std::move(hooks)) {
  m_reconnectTimer.setSingleShot(true);
  QObject::connect(&m_reconnectTimer, &QTimer::timeout,
                   [this] { StartConnect(ChannelOf(m_hooks.selectedChannel ? m_hooks.selectedChannel() : -1)); });
}

ConnectionStarter::~ConnectionStarter() {
  Stop();
}

int32_t ConnectionStarter::ChannelOf(int selectedIndex) {
  return selectedIndex < 0 || selectedIndex > kHighestChannel ? 0 : selectedIndex;
}

int ConnectionStarter::ReconnectDelayMs(int lostLinksInARow) const {
  int64_t delay = m_firstDelayMs;
  for (int n = 1; n < lostLinksInARow && delay < m_longestDelayMs; ++n) {
    delay *= 2;
  }
  return static_cast<int>(std::min<int64_t>(delay, m_longestDelayMs));
}

void ConnectionStarter::SetReconnectPacing(int firstDelayMs, int longestDelayMs) {
  m_firstDelayMs = std::max(0, firstDelayMs);
  m_longestDelayMs = std::max(m_firstDelayMs, longestDelayMs);
}

void ConnectionStarter::OnConnect() {
  const int32_t channel = ChannelOf(m_hooks.selectedChannel ? m_hooks.selectedChannel() : -1);
  m_reconnectTimer.stop();
  m_linkDownPending = false;
  m_source.m_autoReconnectCount.store(LiveShowDataProvider::kAutoReconnectBudget);
  StartConnect(channel);
}

intptr_t ConnectionStarter::OnLinkDown() {
  m_currentChannel.store(ChannelOf(m_hooks.selectedChannel ? m_hooks.selectedChannel() : -1));
  if (m_threadRunning.load()) {
    if (!m_oldSessionClosed.load() || m_linkDownPending) {
      GiveBackUnit();  // the old session's loss, which this thread is already replacing
      return 0;
    }
    // The loss of the connection that the running thread has just opened: served when the thread
    // has ended, so that the reconnect chain goes on.
    m_linkDownPending = true;
    return 0;
  }
  if (m_reconnectTimer.isActive()) {
    GiveBackUnit();  // the same loss again; its start is on the way
    return 0;
  }
  ScheduleReconnect();
  return 0;
}

void ConnectionStarter::GiveBackUnit() {
  if (m_threadRunning.load() && !m_oldSessionClosed.load()) {
    m_unitsOwed.fetch_add(1);  // the thread may be holding the budget at 0 right now
  } else {
    m_source.m_autoReconnectCount.fetch_add(1);
  }
}

void ConnectionStarter::ScheduleReconnect() {
  // The live data source lowered the budget before it reported the lost link: what is spent of
  // it is the number of lost links in a row.
  const int32_t left = m_source.m_autoReconnectCount.load();
  const int lostInARow =
      std::clamp(LiveShowDataProvider::kAutoReconnectBudget - left, 1, LiveShowDataProvider::kAutoReconnectBudget);
  m_reconnectTimer.start(ReconnectDelayMs(lostInARow));
}

void ConnectionStarter::StartConnect(int32_t channel) {
  m_currentChannel.store(channel);
  if (m_threadRunning.load()) {
    return;  // dropped; the running thread opens the current channel if it has not yet
  }
  if (m_thread.joinable()) {
    m_thread.join();  // it has done its last step
  }
  m_threadRunning.store(true);
  m_oldSessionClosed.store(false);
  m_unitsOwed.store(0);
  m_startsMade.fetch_add(1);
  m_thread = std::thread([this] { ConnectThreadProc(); });
}

void ConnectionStarter::OnThreadEnded() {
  if (m_threadRunning.load() || !m_linkDownPending) {
    return;
  }
  m_linkDownPending = false;
  ScheduleReconnect();
}

void ConnectionStarter::Stop() {
  m_reconnectTimer.stop();
  m_linkDownPending = false;
  if (m_thread.joinable()) {
    m_thread.join();
  }
}

void ConnectionStarter::SendStatus(uint32_t stringId) {
  SendStatusText(m_window, m_strings.Load(stringId));
}

void ConnectionStarter::ConnectThreadProc() {
  pthread_setname_np(pthread_self(), "connect");
  SendStatus(str::kConnectionStarting);

  const int32_t noted = m_source.m_autoReconnectCount.exchange(0);
  m_source.CloseConnection();
  VideoPlayer::Reset();
  if (m_hooks.playerConnectionStart) {
    m_hooks.playerConnectionStart();
  }
  m_oldSessionClosed.store(true);

  SendStatus(str::kConnectionOpening);

  ConnectionSettings settings = LoadConnectionSettings(static_cast<uint16_t>(m_port & 0xFFFF));
  m_server = Narrow(settings.server);
  m_port = settings.port;
  std::string userName = Narrow(settings.userName);
  std::string password = Narrow(settings.password);
  Wipe(settings.password);

  m_source.m_autoReconnectCount.store(noted + m_unitsOwed.exchange(0));

  m_source.OpenConnection(static_cast<uint8_t>(m_currentChannel.load()), m_server,
                          static_cast<uint16_t>(m_port & 0xFFFF), userName, password);
  Wipe(password);
  if (m_afterOpenConnection) {
    m_afterOpenConnection();
  }

  m_threadRunning.store(false);
  if (m_hooks.postThreadEnded) {
    m_hooks.postThreadEnded();
  }
}
