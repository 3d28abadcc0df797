// The main window's side of connecting: the connect button, the automatic reconnect after a lost
// link, and the connection thread ("connect") that stops the old agent session and opens a new one
// with the stored settings.
//
//   no thread --StartConnect--> thread running --ends--> no thread
//                                   |  a second start request is dropped (its channel still
//                                   |  becomes current); a lost link is kept and served when
//                                   |  the thread has ended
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

  struct Hooks {
    // UI thread: the channel list's selected index, -1 when none.
    std::function<int()> selectedChannel;
    // Any thread: runs OnThreadEnded on the UI thread later (a posted call).
    std::function<void()> postThreadEnded;
  };

  // All borrowed; they outlive this object. window receives the status texts.
  ConnectionStarter(LiveShowDataProvider& source, MessageTarget& window, const StringTable& strings, Hooks hooks);
  // Stops the thread (Stop).
  ~ConnectionStarter();
  ConnectionStarter(const ConnectionStarter&) = delete;
  ConnectionStarter& operator=(const ConnectionStarter&) = delete;

  // The channel of a connection start: the selection, or 0 with no selection or one above 15.
  static int32_t ChannelOf(int selectedIndex);

  // Command 103: the reconnect budget back to 10, then StartConnect for the selected channel.
  void OnConnect();
  // WM_LINK_DOWN: StartConnect for the selected channel, the budget untouched. Returns 0.
  intptr_t OnLinkDown();
  // current channel = channel; then a new connection thread unless one is running.
  void StartConnect(int32_t channel);
  // UI thread, posted by the ending thread: serves a lost link that came while it ran.
  void OnThreadEnded();
  // Waits for a running connection thread. Teardown only, after the window's gate was closed.
  void Stop();

  // The channel of the latest start request or channel change (the main window's current channel).
  int32_t CurrentChannel() const { return m_currentChannel.load(); }
  void SetCurrentChannel(int32_t channel) { m_currentChannel.store(channel); }
  bool IsThreadRunning() const { return m_threadRunning.load(); }
  // Connection threads started so far (tests and benchmarks).
  uint32_t StartsMade() const { return m_startsMade.load(); }

 private:
  void ConnectThreadProc();
  void SendStatus(uint32_t stringId);

  LiveShowDataProvider& m_source;
  MessageTarget& m_window;
  const StringTable& m_strings;
  const Hooks m_hooks;

  // atomic: written on the UI thread, read by the connection thread at its last step
  std::atomic<int32_t> m_currentChannel{0};
  // atomic: set by the UI thread when it starts the thread, cleared by the thread as its last act
  std::atomic<bool> m_threadRunning{false};
  std::atomic<uint32_t> m_startsMade{0};

  // UI thread only
  std::thread m_thread;
  bool m_linkDownPending = false;

  // connection thread only (the state of the latest start)
  std::string m_server;
  uint32_t m_port = 0;
};
