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
  return NarrowLow8(std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()),
                                        static_cast<size_t>(text.size())));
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
    : m_source(source), m_window(window), m_strings(strings), m_hooks(std::move(hooks)) {}

ConnectionStarter::~ConnectionStarter() {
  Stop();
}

int32_t ConnectionStarter::ChannelOf(int selectedIndex) {
  return selectedIndex < 0 || selectedIndex > kHighestChannel ? 0 : selectedIndex;
}

void ConnectionStarter::OnConnect() {
  const int32_t channel = ChannelOf(m_hooks.selectedChannel ? m_hooks.selectedChannel() : -1);
  m_source.m_autoReconnectCount.store(LiveShowDataProvider::kAutoReconnectBudget);
  StartConnect(channel);
}

intptr_t ConnectionStarter::OnLinkDown() {
  const int32_t channel = ChannelOf(m_hooks.selectedChannel ? m_hooks.selectedChannel() : -1);
  if (m_threadRunning.load()) {
    // The lost link of the connection that the running thread has just opened: served when the
    // thread has ended, so that the reconnect chain goes on.
    m_currentChannel.store(channel);
    m_linkDownPending = true;
    return 0;
  }
  StartConnect(channel);
  return 0;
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
  m_startsMade.fetch_add(1);
  m_thread = std::thread([this] { ConnectThreadProc(); });
}

void ConnectionStarter::OnThreadEnded() {
  if (m_threadRunning.load() || !m_linkDownPending) {
    return;
  }
  m_linkDownPending = false;
  StartConnect(ChannelOf(m_hooks.selectedChannel ? m_hooks.selectedChannel() : -1));
}

void ConnectionStarter::Stop() {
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

  SendStatus(str::kConnectionOpening);

  ConnectionSettings settings = LoadConnectionSettings(static_cast<uint16_t>(m_port & 0xFFFF));
  m_server = Narrow(settings.server);
  m_port = settings.port;
  std::string userName = Narrow(settings.userName);
  std::string password = Narrow(settings.password);
  Wipe(settings.password);

  m_source.m_autoReconnectCount.store(noted);

  m_source.OpenConnection(static_cast<uint8_t>(m_currentChannel.load()), m_server,
                          static_cast<uint16_t>(m_port & 0xFFFF), userName, password);
  Wipe(password);

  m_threadRunning.store(false);
  if (m_hooks.postThreadEnded) {
    m_hooks.postThreadEnded();
  }
}
