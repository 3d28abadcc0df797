// The main window's side of connecting: the connect button, the automatic reconnect after a lost
// link, and the connection thread ("connect") that stops the old agent session and opens a new one
// with the stored settings.
//
//   no thread --StartConnect--> thread running --ends--> no thread
//                                   |  a second start request is dropped (its channel still
//                                   |  becomes current); a lost link is kept and served when
//                                   |  the thread has ended
//
// One lost connection costs one unit of the reconnect budget and brings one automatic start. The
// live data source lowers the budget at every report of a lost link, and a connection reports its
// loss twice (a peer close gives "connection ended" twice, an idle close "closed for lack of
// traffic" and then "connection ended"); a report of a loss already being served (its start is
// pending, or the running thread has not yet closed that session) gives its unit back. So ten
// automatic starts follow each other without a server information block, as the budget says.
//
// Automatic starts are paced: the n-th lost link in a row (counted by the live data source's
// reconnect budget, ten in all) starts the next connection after kFirstReconnectDelayMs *
// 2^(n - 1), at most kLongestReconnectDelayMs, so that the ten attempts span some twenty seconds
// instead of burning out in a few milliseconds against a server that is restarting. The connect
// button starts at once and drops a pending automatic start.
//
// The connection thread, step by step: status text 122; the reconnect count noted and held at 0;
// CloseConnection and the player's Reset; status text 123; "server", "port", "usernames" and
// "password" read from the settings store; the count restored; OpenConnection with the current
// channel, the server, the low 16 bits of the port, the user name and the password, each narrowed
// unit by unit to its low 8 bits. The stored texts are used whole (the store holds at most 199
// characters); the login itself carries at most 31 characters of user name and 15 of password.
//
// Threads: OnConnect, OnLinkDown, StartConnect, OnThreadEnded and Stop on the UI thread; the
// connection thread reaches the window only through its message target (blocking status texts),
// and tells the UI thread that it has ended with a posted call. The UI thread never waits for the
// connection thread except in Stop, at teardown, once the window's messages return at once.
#pragma once

#include <QTimer>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

class LiveShowDataProvider;
class MessageTarget;
class StringTable;

class ConnectionStarter {
 public:
  static constexpr int32_t kHighestChannel = 15;
  static constexpr int kFirstReconnectDelayMs = 200;
  static constexpr int kLongestReconnectDelayMs = 3200;

  struct Hooks {
    // UI thread: the channel list's selected index, -1 when none.
    std::function<int()> selectedChannel;
    // Any thread: runs OnThreadEnded on the UI thread later (a posted call).
    std::function<void()> postThreadEnded;
    // Connection thread, right after the player's Reset: the player clears its picture
    // (VideoPlayer::OnConnectionStart).
    std::function<void()> playerConnectionStart;
  };

  // All borrowed; they outlive this object. window receives the status texts.
  ConnectionStarter(LiveShowDataProvider& source, MessageTarget& window, const StringTable& strings, Hooks hooks);
  // Stops the thread (Stop).
  ~ConnectionStarter();
  ConnectionStarter(const ConnectionStarter&) = delete;
  ConnectionStarter& operator=(const ConnectionStarter&) = delete;

  // The channel of a connection start: the selection, or 0 with no selection or one above
  // kHighestChannel.
  static int32_t ChannelOf(int selectedIndex);

  // Command 103: the reconnect budget back to full, then StartConnect for the selected channel.
  void OnConnect();
  // WM_LINK_DOWN: StartConnect for the selected channel after the pacing delay, the budget
  // untouched. Returns 0.
  intptr_t OnLinkDown();
  // current channel = channel; then a new connection thread unless one is running.
  void StartConnect(int32_t channel);
  // UI thread, posted by the ending thread: serves a lost link that came while it ran.
  void OnThreadEnded();
  // Waits for a running connection thread. Teardown only, after the window's gate was closed.
  void Stop();

  // The delay before the automatic start that follows the n-th lost link in a row (n from 1).
  int ReconnectDelayMs(int lostLinksInARow) const;
  // Tests: a faster pacing (the first delay and the cap, in milliseconds).
  void SetReconnectPacing(int firstDelayMs, int longestDelayMs);
  bool ReconnectPending() const { return m_reconnectTimer.isActive(); }
  // Test seam, set while no thread runs: runs on the connection thread right after OpenConnection,
  // before the thread ends.
  void SetAfterOpenConnection(std::function<void()> hook) { m_afterOpenConnection = std::move(hook); }

  // The channel of the latest start request or channel change (the main window's current channel).
  int32_t CurrentChannel() const { return m_currentChannel.load(); }
  void SetCurrentChannel(int32_t channel) { m_currentChannel.store(channel); }
  bool IsThreadRunning() const { return m_threadRunning.load(); }
  // Connection threads started so far (tests and benchmarks).
  uint32_t StartsMade() const { return m_startsMade.load(); }

 private:
  void ConnectThreadProc();
  void SendStatus(uint32_t stringId);
  // Serves a lost link: the next automatic start after its delay.
  void ScheduleReconnect();
  // A second report of a loss already served: its unit of the budget goes back.
  void GiveBackUnit();

  LiveShowDataProvider& m_source;
  MessageTarget& m_window;
  const StringTable& m_strings;
  const Hooks m_hooks;
  std::function<void()> m_afterOpenConnection;

  // atomic: written on the UI thread, read by the connection thread at its last step
  std::atomic<int32_t> m_currentChannel{0};
  // atomic: set by the UI thread when it starts the thread, cleared by the thread as its last act
  std::atomic<bool> m_threadRunning{false};
  // atomic: cleared when a thread starts, set by it once the old session is closed (from then on a
  // lost link can only be the new session's)
  std::atomic<bool> m_oldSessionClosed{false};
  // atomic: units given back while the thread holds the budget at 0; it adds them when it restores
  // the budget
  std::atomic<int32_t> m_unitsOwed{0};
  std::atomic<uint32_t> m_startsMade{0};

  // UI thread only
  std::thread m_thread;
  bool m_linkDownPending = false;
  QTimer m_reconnectTimer;
  int m_firstDelayMs = kFirstReconnectDelayMs;
  int m_longestDelayMs = kLongestReconnectDelayMs;

  // connection thread only (the state of the latest start)
  std::string m_server;
  uint32_t m_port = 0;
};
