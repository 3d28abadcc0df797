// The one object through which a session reaches the agent server. Its session makes it and keeps
// it for its whole life; the settings dialog's test login goes through it too.
//
// It owns at most one agent client at a time: every OpenConnection replaces the agent client with
// a new one for the chosen server and sends the login. It forwards channel switches and PTZ
// commands to the current agent client, and as the agent client's AgentServerSink it turns
// connection events into status texts for its owner (SessionObserver), tells the owner once of
// every lost live connection (OnLinkDown) and of a refused login (OnLoginRefused), and keeps the
// server information block that follows an accepted login, so that a waiting thread learns the
// outcome of the login. Whether and when to connect again is the owner's decision (its reconnect
// policy); this object keeps no budget.
// The video does not pass through here: the agent client puts it into the frame queue (and the
// stream dump), and this object only notes that pictures keep coming (OnStreamStable, once per
// connection) and counts the bytes of the chunks received (ReceivedBytesPerSecond).
//
//   no agent --OpenConnection--> agent, login queued --Connecting, Connected, LoginResponse,
//   ServerInfo--> logged in (video flows) --lost link (ConnectFailed, ConnectionEnded, IdleTimeout;
//   the first report of the connection only): status text, OnLinkDown--> agent stays current, but
//   takes no channel switch or PTZ command until the next OpenConnection replaces it
//   any state --CloseConnection--> no agent (its ending shows its status text, no OnLinkDown)
//
// A test login (OpenConnection with LoginKind::kTest, the settings dialog's check) accepts no video
// and tells the owner nothing but status texts (no lost link, no refusal, no stable stream): its
// outcome is the waiting thread's.
// SetVideoAccepted(true) makes it the live connection from then on.
//
// The outcome of the latest login, which WaitForServerInfo waits for, is the first of: the server
// information block (success), a refused login, a failed connection attempt (its reason told by
// the agent client just before, ConnectionProblem).
//
// Threads:
//  - UI thread: SwitchChannel, SendPtzCommand, SetVideoAccepted (the tested session adopted).
//  - The session's connection thread, which runs the connection start and the test login one at a
//    time: OpenConnection, CloseConnection, WaitForServerInfo, GetServerInfo.
//    OpenConnection and CloseConnection close and destroy an agent client, which waits for its
//    network thread; that thread's status texts wait for the UI thread: neither may run on the UI
//    thread.
//  - The current agent client's network thread: OnLoginResponse, OnServerInfo and
//    OnConnectionStatus, which call the owner's OnStatusText, OnLinkDown and OnLoginRefused (each
//    waits for the shell), and the video sink, which calls OnStreamStable (which does not). The
//    bring-up statuses arrive on the requesting thread and are ignored.
#pragma once

#include <atomic>
#include <cstdint>
#include <stop_token>
#include <string>

#include "agent/AgentServerAgent.h"
#include "agent/AgentServerSink.h"
#include "agent/VideoElementSink.h"
#include "foundation/Lock.h"
#include "foundation/ManualResetEvent.h"
#include "net/ConnectFailure.h"
#include "net/TcpConnection.h"
#include "platform/StringTable.h"
#include "playback/FrameQueue.h"
#include "playback/StreamDump.h"
#include "playback/StreamStatistics.h"
#include "session/FrameQueueElementSink.h"
#include "session/LiveDataSource.h"
#include "session/SessionObserver.h"
#include "wire/WireMessages.h"

class LiveShowDataProvider : public LiveDataSource, public AgentServerSink {
 public:
  static constexpr uint32_t kServerInfoTimeoutMs = 30000;
  // A live connection whose pictures have come for this long is a working one.
  static constexpr int64_t kStableStreamMs = 5000;
  // The name the handheld gave the server information event.
  static constexpr const char* kServerInfoEventName = "VODMutext";

  // owner hears the events above; strings gives the status texts; frameQueue takes the video of
  // every agent client, and dump (null: none) records every chunk the queue stored. All are
  // borrowed and must outlive this object.
  LiveShowDataProvider(SessionObserver& owner, const StringTable& strings, FrameQueue& frameQueue,
                       StreamDump* dump = nullptr);
  // Destroys the agent client, if any (its network thread ends first). Not on the UI thread.
  ~LiveShowDataProvider() override;

  // The idle limit of the agent clients made from now on (20 seconds; tests and tools pass less).
  void SetIdleLimitSeconds(int32_t seconds) { m_idleLimitSeconds.store(seconds); }
  // Tests: how long pictures must have flowed before OnStreamStable (kStableStreamMs).
  void SetStableStreamMs(int64_t ms) { m_stableStreamMs.store(ms); }

  // What a login is for. kSession: a session of the main window (or a tool). kTest: the settings
  // check's test login, whose agent client accepts no video (no picture of the test reaches the
  // player) from before the login is sent, and whose refusal the owner does not hear of (the check
  // tells the user itself).
  enum class LoginKind { kSession, kTest };

  // Replaces the agent client and sends the login:
  //  1. takes the current agent client out (under the agent lock) and destroys it after releasing
  //     the lock; its ending connection's statuses have reached OnConnectionStatus by then;
  //  2. clears the server information event;
  //  3. under the agent lock: a new agent client for server and port with this object as its owner,
  //     set up for the kind of login, channel = the given channel, and the login sent (Open) before
  //     any other request can reach the new agent client.
  // The outcome reaches the user through status texts and OnLinkDown; a waiting thread learns it
  // through WaitForServerInfo and ConnectionProblem. The session's connection thread, never the UI
  // thread.
  void OpenConnection(uint8_t channel, const std::string& server, uint16_t port, const std::string& userName,
                      const std::string& password, LoginKind kind = LoginKind::kSession) EXCLUDES(m_agentLock);
  // Takes the agent client out and closes and destroys it after releasing the agent lock. Without
  // an agent client nothing happens. The session's connection thread (or its owner at teardown),
  // never the UI thread.
  void CloseConnection() EXCLUDES(m_agentLock);

  // channel = destination, then SendChannelDataRequest on the agent client. Returns its request
  // result; kNoLink and nothing sent without an agent client or once its connection was lost (an
  // agent client's request after a loss would open a connection of its own that no login precedes;
  // the owner's next OpenConnection logs in on the channel set here). UI thread.
  RequestResult SwitchChannel(uint8_t sourceChannel, uint8_t destinationChannel) EXCLUDES(m_agentLock);
  // PTZControl_Request on the agent client; kNoLink and nothing sent without one or once its
  // connection was lost, as above. UI thread.
  RequestResult SendPtzCommand(uint8_t command) EXCLUDES(m_agentLock);
  // Sets or clears the agent client's video-accepted flag; nothing without an agent client. Accepting
  // video makes a test login the live connection (its losses are reported from then on).
  void SetVideoAccepted(bool accepted) EXCLUDES(m_agentLock);

  // Waits at most timeoutMs for the outcome of the latest login: true when the server information
  // block arrived and the login was accepted; false after a refusal or a failed connection attempt
  // (at once) or the time-out. The wait does not clear the event; OpenConnection does.
  bool WaitForServerInfo(uint32_t timeoutMs = kServerInfoTimeoutMs);
  // As above, but a stop requested on stop, before or during the wait, ends it at once with false:
  // the settings check gives up a login this way when its dialog is cancelled.
  bool WaitForServerInfo(uint32_t timeoutMs, std::stop_token stop);
  // A copy of the last server information block (76 zero bytes before any). Any thread.
  void GetServerInfo(wire::ServerInfoBlock& destination) const EXCLUDES(m_infoLock);
  // What kept the latest login from the server, on the connection's side: why its connection
  // attempt failed; kNoAnswer while the connection has not been made yet (nothing answered it so
  // far); kNone once it was made (a refusal or a silence is then the server's own answer). Read
  // after WaitForServerInfo has returned false, it says whether the login ever reached the server.
  // Any thread.
  ConnectFailure ConnectionProblem() const;

  // AgentServerSink, on the threads named above.
  void OnLoginResponse(LoginResponse response) override;
  void OnServerMessage(int32_t value, ByteBuffer& message) override;
  void OnConnectionStatus(ConnectionStatus status) override;
  void OnServerInfo(const wire::ServerInfoBlock& block) override EXCLUDES(m_infoLock);
  void OnConnectFailed(ConnectFailure reason) override;

  // Observers. The login-accepted flag (set at start, cleared by a refusal, set again by an
  // accepted login or a server information block); whether an agent client exists; the channel.
  bool IsLoginAccepted() const { return m_loginAccepted.load(); }
  bool HasAgent() EXCLUDES(m_agentLock);
  uint8_t Channel() EXCLUDES(m_agentLock);

  // Whether the current connection is a test login (not yet made the live one).
  bool IsTestLogin() const { return m_testLogin.load(); }

  // The bytes of the video chunks received per second (every chunk the queue stored, as the
  // element carried it) over the last kFiguresWindowNs before nowNs, whichever connection brought
  // them. Any thread.
  double ReceivedBytesPerSecond(int64_t nowNs) const { return m_received.PerSecond(nowNs); }

 private:
  // The agent clients' video sink: the frame queue, watched for a stream that keeps coming.
  class StreamWatch final : public VideoElementSink {
   public:
    StreamWatch(LiveShowDataProvider& owner, FrameQueue& queue, StreamDump* dump)
        : m_owner(owner), m_queue(queue, dump) {}
    void PutStreamValues(const wire::StreamValues& values) override { m_queue.PutStreamValues(values); }
    void PutFrameValues(const wire::FrameValues& values) override { m_queue.PutFrameValues(values); }
    bool PutChunk(const uint8_t* bytes, int32_t length, uint8_t mark) override;
    void PutSystemPacket(const wire::SystemPacketFields& description) override { m_queue.PutSystemPacket(description); }
    // Before a new agent client exists: its stream is watched from its first chunk.
    void StartOver() {
      m_firstChunkMs.store(-1);
      m_reported.store(false);
    }

   private:
    LiveShowDataProvider& m_owner;
    FrameQueueElementSink m_queue;
    // atomic: written on the network thread, reset by OpenConnection while no agent client runs
    std::atomic<int64_t> m_firstChunkMs{-1};
    std::atomic<bool> m_reported{false};
  };

  // Loads the text and hands it to the owner's OnStatusText.
  void SendStatusText(uint32_t stringId);
  // The status text of a lost connection and, for a live one not being closed here, OnLinkDown:
  // once per connection, whatever number of reports its end brings.
  void LostLink(uint32_t stringId);
  // Takes the current agent client out of the reference and destroys it (or only closes it) after
  // releasing the agent lock; its last reports come meanwhile and are not losses.
  void RetireAgent(std::unique_ptr<AgentServerAgent> agent, bool destroy);

  SessionObserver& m_owner;
  const StringTable& m_strings;
  // Filled by the network thread (the video sink), read by any.
  RateWindow m_received;
  StreamWatch m_videoSink;

  // atomic
  std::atomic<int32_t> m_idleLimitSeconds{TcpConnection::kIdleLimitSeconds};
  std::atomic<int64_t> m_stableStreamMs{kStableStreamMs};
  // The current connection is a test login: nothing but status texts reach the owner.
  std::atomic<bool> m_testLogin{false};
  // The current connection has reported its loss already: it takes no request from then on.
  std::atomic<bool> m_lossReported{false};
  // An agent client is being closed here: its ending is not a lost link.
  std::atomic<bool> m_retiring{false};
  // Written on the network thread before the event is set, read by the waiter after it. The
  // connection of the latest login: made (status Connected), or why it failed; both cleared by
  // OpenConnection.
  std::atomic<bool> m_loginAccepted{true};
  std::atomic<bool> m_connectionMade{false};
  std::atomic<ConnectFailure> m_connectFailure{ConnectFailure::kNone};

  // "VODMutext": set when the server information block arrives, the login is refused or the
  // connection attempt fails.
  ManualResetEvent m_serverInfoEvent;

  mutable Lock m_infoLock;
  wire::ServerInfoBlock m_serverInfo GUARDED_BY(m_infoLock);
};
