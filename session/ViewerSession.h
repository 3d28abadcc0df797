// A viewer's session: everything that belongs to one connection to an agent server. It owns the
// frame queue of the connection's video, the live data source with its agent client (the login,
// the channel and PTZ requests on one serialised sequence), the reconnect policy with its budget
// and pacing, and one connection thread ("connect") that runs the session's one connection routine
// (ConnectionStarter): the main window's connection start and the settings dialog's test login
// (the server check). It is Qt-free; the shell hears of it through its SessionObserver and lends it
// the player that shows its queue. Several sessions may run side by side in one process, each with
// its own queue, its own player and its own threads.
//
//   Connect, StartConnect --> a start (dropped while one is asked for or runs; its channel still
//                             becomes current) --> the connection routine on the thread
//   a lost live connection --> the policy's next attempt: the status line says which attempt of
//                             ten waits and counts down to it once a second; the start at its
//                             time; or the end of the round, said on the status line
//   a lost link while a start runs --> served once the start has ended, unless the old session's
//   a refused login --> the round ends (the shell's login-failure message first)
//   pictures flowed for a while --> failures in a row count from 0 again
//   MeasuredFigures --> the video bytes received per second and the automatic starts since the
//                  last Connect (the live figures; Connect also resets its player's counts)
//   StartCheck --> the test login on the same thread, after what was asked before it; its outcome
//                  posted to the dialog's observer (OnCheckFinished), nothing when stopped; a
//                  success drops an automatic start that waits (the tested session is the live one
//                  once the dialog adopts it)
//
// The policy (ReconnectPolicy) is this session's alone and runs on its connection thread: the
// pacing and the countdown are deadlines of that thread, so the whole policy runs without Qt. Every
// request is queued for the thread in the order it came and returns at once; the thread waits for
// the shell only in its status texts (and the test login for the server's answer).
//
// Threads:
//  - UI thread: the requests (Connect, StartConnect, ChangeChannel, SendPtzCommand,
//    SettingsClosed, SetKeepReconnecting, the check's), SetPlayer and Stop. Tests call them from
//    their own thread.
//  - The agent client's network thread: the live data source's events, which this session passes
//    on to its observer (status texts, the refused login: both wait for the shell) and takes in
//    itself (lost links, stable streams: queued for the connection thread).
//  - The connection thread: the routine and the policy; it calls the observer without any lock.
// The shell never waits for the connection thread while it handles one of this session's events:
// Stop comes at teardown, after the shell's gate was closed, so that every event returns at once.
// Ownership: the observer, the strings, the store, the dump and the player are borrowed and must
// outlive the session (the player is stopped before the session goes, as it takes from its queue).
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>

#include "foundation/Condition.h"
#include "foundation/Lock.h"
#include "playback/FrameQueue.h"
#include "playback/StreamDump.h"
#include "session/CheckResult.h"
#include "session/ConnectionStarter.h"
#include "session/ConnectionStore.h"
#include "session/LiveShowDataProvider.h"
#include "session/ReconnectPolicy.h"
#include "session/SessionObserver.h"
#include "settings/rules/ConnectionValues.h"

class StringTable;
class VideoPlayer;

class ViewerSession {
 public:
  static constexpr int32_t kHighestChannel = 15;
  // The waiting attempt's text is brought up to date this often.
  static constexpr int kCountdownStepMs = 1000;

  // What observers see of the reconnect policy: a copy, taken on the connection thread after each
  // change.
  struct ReconnectState {
    int failuresInARow = 0;
    int attemptsLeft = ReconnectPolicy::kBudget;
    ReconnectPolicy::StopReason stopped = ReconnectPolicy::StopReason::kNone;
    // An automatic start waits for its time.
    bool pending = false;
  };

  // observer hears the session's events; strings gives its texts; store gives the stored connection
  // values of a start; dump (null: none) records every chunk received. Starts the connection thread,
  // which waits for requests.
  ViewerSession(SessionObserver& observer, const StringTable& strings, ConnectionStore& store, StreamDump* dump);
  // Stops the session (Stop) if the owner has not.
  ~ViewerSession();
  ViewerSession(const ViewerSession&) = delete;
  ViewerSession& operator=(const ViewerSession&) = delete;

  // The channel of a connection start: the selection, or 0 with no selection or one above
  // kHighestChannel.
  static int32_t ChannelOf(int selectedIndex);

  // The queue of this session's video: the player that shows the session takes from it.
  FrameQueue& Queue() { return m_queue; }
  // The session's live data source (its idle limit, the stable stream's time; tests look in).
  LiveShowDataProvider& Live() { return m_live; }
  // The player that shows this session, built on Queue(); its picture goes stale on a lost link and
  // is cleared at a connection start. Null: none (a test login then ends without a result). UI
  // thread, before the first start.
  void SetPlayer(VideoPlayer* player) { m_player.store(player); }
  bool HasPlayer() const { return m_player.load() != nullptr; }

  // The channel list's selection, whenever it changes (-1: none). Any thread.
  void SetSelectedChannel(int index) { m_selected.store(index); }

  // Command 103, the connect button: a new round with the whole budget (a waiting automatic start
  // is dropped), then StartConnect for the selected channel.
  void Connect() EXCLUDES(m_lock);
  // current channel = channel; then a start, unless one was asked for and has not ended (the request
  // is dropped; the running routine opens the current channel if it has not yet).
  void StartConnect(int32_t channel) EXCLUDES(m_lock);
  // The channel list's selection changed: the queue emptied, current channel = index, and the
  // channel asked for on the current agent client (nothing without one).
  void ChangeChannel(int index) EXCLUDES(m_lock);
  // A PTZ command of the pad on the current agent client; kNoLink without one.
  RequestResult SendPtzCommand(uint8_t command);
  // The settings dialog has closed, whatever its result: a new round with the whole budget (a
  // waiting automatic start stays).
  void SettingsClosed() EXCLUDES(m_lock);
  // The viewer's "keep reconnecting": past the budget, go on at the slowest pace. Turned on while the
  // round stopped for its budget, the next attempt is scheduled.
  void SetKeepReconnecting(bool keep) EXCLUDES(m_lock);
  bool KeepReconnecting() const { return m_keepReconnecting.load(); }

  // The settings dialog's server check: the test login with the entries on the connection thread,
  // after what was asked before it; its outcome is posted to dialog (OnCheckFinished, which must not
  // wait), which outlives the check. False, starting nothing, while a check has not finished.
  bool StartCheck(ConnectionValues entries, SessionObserver& dialog) EXCLUDES(m_lock);
  // Asks the check to stop: from now on it posts nothing, its wait for the server ends at once, and
  // it opens no test session if it has not yet. Does not wait.
  void RequestCheckStop() EXCLUDES(m_lock);
  // True when no check was asked for or the last one has finished.
  bool IsCheckFinished() const EXCLUDES(m_lock);
  // Runs wake on the connection thread once the check has finished, under the session's lock (so
  // wake must only post or signal); false, keeping nothing, when it has finished already. At most
  // one wake is kept: an empty one takes a kept wake back, which then never runs.
  bool NotifyWhenCheckFinished(std::function<void()> wake) EXCLUDES(m_lock);
  // The tested session becomes the live one: its video accepted, the queue emptied and the tested
  // channel asked for again (its stream started while video was not accepted, so its VideoStart
  // was dropped; asked again, the server starts the stream afresh at an IDR picture). UI thread,
  // after a successful check.
  void AdoptTestedSession(uint8_t channel);

  // The teardown, once the shell's events return at once: a running check is stopped, the
  // connection thread ended and joined, requests not yet served dropped, and the agent client
  // closed (its network thread ends; its end is no lost link). The session takes no request after.
  void Stop() EXCLUDES(m_lock);

  // Observers and test seams.
  ReconnectState Reconnect() const EXCLUDES(m_lock);
  bool ReconnectPending() const EXCLUDES(m_lock);
  // A start was asked for and has not ended.
  bool IsStarting() const EXCLUDES(m_lock);
  // Starts run so far (tests and benchmarks).
  uint32_t StartsMade() const { return m_startsMade.load(); }

  // What the session measured of its connection: the video bytes received per second over the
  // last kFiguresWindowNs before nowNs (LiveShowDataProvider::ReceivedBytesPerSecond), and the
  // reconnects: the automatic starts the policy made since the last Connect. Any thread.
  struct Figures {
    double receivedBytesPerSecond = 0;
    uint32_t reconnects = 0;
  };
  Figures MeasuredFigures(int64_t nowNs) const;
  // The channel of the latest start request or channel change.
  int32_t CurrentChannel() const { return m_currentChannel.load(); }
  // A faster pacing (the first delay and the cap, in milliseconds); applied in order with the
  // requests.
  void SetReconnectPacing(int firstDelayMs, int longestDelayMs) EXCLUDES(m_lock);
  // Runs on the connection thread right after each live start's OpenConnection. Set while no start
  // runs.
  void SetAfterOpenConnection(std::function<void()> hook) EXCLUDES(m_lock);

 private:
  // What the connection thread is asked to do, in the order asked.
  struct Command {
    enum class Kind {
      kRestartRound,    // Connect: the whole budget again, a waiting start dropped
      kStart,           // the connection routine's live start
      kLinkLost,        // a lost live connection while no start ran
      kLoginRefused,    // the round ends
      kStreamStable,    // failures in a row from 0
      kSettingsClosed,  // the whole budget again
      kKeepReconnecting,
      kPacing,
      kCheck,  // the test login with entries
    };
    Kind kind = Kind::kStart;
    bool flag = false;
    int first = 0;
    int second = 0;
    ConnectionValues entries;
  };

  // The live data source's events, passed on and taken in (see above).
  class LiveEvents final : public SessionObserver {
   public:
    explicit LiveEvents(ViewerSession& session) : m_session(session) {}
    void OnStatusText(std::u16string text) override;
    void OnLinkDown() override;
    void OnLoginRefused() override;
    void OnServerInfo(wire::ServerInfoBlock block) override;
    void OnStreamStable() override;

   private:
    ViewerSession& m_session;
  };

  // The attempt that waits for its time (connection thread only).
  struct WaitingStart {
    ReconnectPolicy::Decision decision;
    Condition::Clock::time_point startAt;
    Condition::Clock::time_point nextCountdown;
  };

  void Push(Command command) REQUIRES(m_lock);
  // False when the request was dropped (see StartConnect).
  bool RequestStartLocked(int32_t channel) REQUIRES(m_lock);
  // The network thread: a lost live connection, a refused login, a stable stream.
  void OnLinkLost() EXCLUDES(m_lock);
  void OnLoginRefused() EXCLUDES(m_lock);
  void OnStreamStable() EXCLUDES(m_lock);

  // The connection thread.
  void Run() EXCLUDES(m_lock);
  void Execute(Command& command) EXCLUDES(m_lock);
  void RunLiveStart() EXCLUDES(m_lock);
  void RunCheck(ConnectionValues entries) EXCLUDES(m_lock);
  // The policy's next attempt after a lost connection, or the end of the round.
  void ScheduleReconnect() EXCLUDES(m_lock);
  void DropWaitingStart() EXCLUDES(m_lock);
  // The waiting start's time has come, or its countdown's.
  void ServeWaitingStart() EXCLUDES(m_lock);
  void ShowCountdown();
  void ShowStopped(ReconnectPolicy::StopReason reason);
  // The policy's state, for the observers.
  void Publish() EXCLUDES(m_lock);

  SessionObserver& m_observer;
  const StringTable& m_strings;

  mutable Lock m_lock;
  Condition m_changed;
  std::deque<Command> m_commands GUARDED_BY(m_lock);
  bool m_ending GUARDED_BY(m_lock) = false;
  // A start was asked for and has not ended; set when asked, cleared by the thread.
  bool m_starting GUARDED_BY(m_lock) = false;
  // Set by the thread once the running start has closed the old session (from then on a lost link
  // can only be the new session's).
  bool m_oldSessionClosed GUARDED_BY(m_lock) = false;
  // A lost link of the new session came while its start still ran.
  bool m_linkDownPending GUARDED_BY(m_lock) = false;
  ReconnectState m_published GUARDED_BY(m_lock);
  std::function<void()> m_afterOpenConnection GUARDED_BY(m_lock);
  // The check: finished (none asked for, or done), the stop of the one asked for, its dialog and
  // the wake its owner waits with.
  bool m_checkFinished GUARDED_BY(m_lock) = true;
  std::stop_source m_checkStop GUARDED_BY(m_lock);
  SessionObserver* m_checkDialog GUARDED_BY(m_lock) = nullptr;
  std::function<void()> m_checkWake GUARDED_BY(m_lock);

  // atomic: written by the UI thread, read by every other
  std::atomic<VideoPlayer*> m_player{nullptr};
  std::atomic<int> m_selected{-1};
  std::atomic<int32_t> m_currentChannel{0};
  std::atomic<bool> m_keepReconnecting{false};
  std::atomic<uint32_t> m_startsMade{0};
  // Automatic starts since the last Connect: counted by the connection thread, reset by Connect.
  std::atomic<uint32_t> m_reconnects{0};

  // The session's video and its live data source; the queue outlives the data source, which puts
  // into it on its network thread.
  FrameQueue m_queue;
  LiveEvents m_liveEvents{*this};
  LiveShowDataProvider m_live;

  // connection thread only
  ConnectionStarter m_starter;
  ReconnectPolicy m_policy;
  std::optional<WaitingStart> m_waiting;

  // UI thread: started by the constructor, joined by Stop.
  std::thread m_thread;
};
