// The main window's side of connecting: the connect button, the automatic reconnect after a lost
// link, and the connection thread ("connect") that stops the old agent session and opens a new one
// with the stored settings.
//
//   no thread --StartConnect--> thread running --ends--> no thread
//                                   |  a second start request is dropped (its channel still
//                                   |  becomes current); a lost link is kept and served when
//                                   |  the thread has ended
//
// Whether a lost link brings a new start is the reconnect policy's decision (ReconnectPolicy: ten
// attempts paced over about three minutes, ended early by a refused login, counted from 0 again
// once pictures flowed for a while; optionally on without a budget). The live data source tells
// this object of each lost connection once. While an automatic start waits, the status line says
// which attempt of ten it is and counts down to it; when the chain ends it says so, and that
// Connect starts again. The connect button starts at once and drops a pending automatic start.
//
// The connection thread, step by step: status text 122; CloseConnection (whose ending is no lost
// link), the player's Reset and its cleared picture; status text 123; "server", "port", "usernames" and
// "password" read from the settings store; OpenConnection with the current
// channel, the server, the low 16 bits of the port, the user name and the password, each narrowed
// unit by unit to its low 8 bits. The stored texts are used whole (the store holds at most 199
// characters); the login itself carries at most 31 characters of user name and 15 of password.
//
// Threads: OnConnect, OnLinkDown, StartConnect, OnThreadEnded and Stop on the UI thread; the
// connection thread reaches the window only through its observer (blocking status texts),
// and tells the UI thread that it has ended with a posted call. The UI thread never waits for the
// connection thread except in Stop, at teardown, once the window's messages return at once.
#pragma once

#include <QString>
#include <QTimer>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include "session/ReconnectPolicy.h"

class LiveShowDataProvider;
class SessionObserver;
class StringTable;

class ConnectionStarter {
 public:
  static constexpr int32_t kHighestChannel = 15;
  // The waiting attempt's text is brought up to date this often.
  static constexpr int kCountdownStepMs = 1000;

  struct Hooks {
    // UI thread: the channel list's selected index, -1 when none.
    std::function<int()> selectedChannel;
    // Any thread: runs OnThreadEnded on the UI thread later (a posted call).
    std::function<void()> postThreadEnded;
    // Connection thread, right after the old session was closed: the player's queue is emptied
    // (VideoPlayer::Reset) and its picture cleared (VideoPlayer::OnConnectionStart).
    std::function<void()> resetPlayer;
  };

  // All borrowed; they outlive this object. window shows the status texts.
  ConnectionStarter(LiveShowDataProvider& source, SessionObserver& window, const StringTable& strings, Hooks hooks);
  // Stops the thread (Stop).
  ~ConnectionStarter();
  ConnectionStarter(const ConnectionStarter&) = delete;
  ConnectionStarter& operator=(const ConnectionStarter&) = delete;

  // The channel of a connection start: the selection, or 0 with no selection or one above
  // kHighestChannel.
  static int32_t ChannelOf(int selectedIndex);

  // Command 103: a new reconnect chain with the whole budget, then StartConnect for the selected
  // channel.
  void OnConnect();
  // A lost live connection (WM_LINK_DOWN), once per connection: the policy's next attempt
  // (StartConnect for the selected channel after its delay), or the end of the chain.
  void OnLinkDown();
  // A refused live login: the chain ends; the status line says why.
  void OnLoginRefused();
  // A stable stream: the link works; failures in a row count from 0 again.
  void OnStreamStable();
  // The settings dialog has closed, whatever its result: a new chain with the whole budget.
  void OnSettingsClosed();
  // The viewer's "keep reconnecting" setting: past the budget, go on at the slowest pace. Turned on
  // while the chain stopped for its budget, it schedules the next attempt.
  void SetKeepReconnecting(bool keep);
  // current channel = channel; then a new connection thread unless one is running.
  void StartConnect(int32_t channel);
  // UI thread, posted by the ending thread: serves a lost link that came while it ran.
  void OnThreadEnded();
  // Waits for a running connection thread. Teardown only, after the window's gate was closed.
  void Stop();

  // Tests: a faster pacing (the first delay and the cap, in milliseconds).
  void SetReconnectPacing(int firstDelayMs, int longestDelayMs) { m_policy.SetPacing(firstDelayMs, longestDelayMs); }
  bool ReconnectPending() const { return m_reconnectTimer.isActive(); }
  const ReconnectPolicy& Policy() const { return m_policy; }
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
  void SendStatus(const QString& text);
  // Serves a lost link: the policy's next automatic start after its delay, or the end of the chain.
  void ScheduleReconnect();
  void ShowStopped(ReconnectPolicy::StopReason reason);
  // The waiting attempt's text, with the seconds left.
  void ShowCountdown();

  LiveShowDataProvider& m_source;
  SessionObserver& m_window;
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
  std::atomic<uint32_t> m_startsMade{0};

  // UI thread only
  std::thread m_thread;
  bool m_linkDownPending = false;
  ReconnectPolicy m_policy;
  QTimer m_reconnectTimer;
  QTimer m_countdownTimer;
  ReconnectPolicy::Decision m_waiting;  // the attempt the reconnect timer stands for

  // connection thread only (the state of the latest start)
  std::string m_server;
  uint32_t m_port = 0;
};
