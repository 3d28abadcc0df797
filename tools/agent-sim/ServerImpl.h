// The agent server behind agentsim::Server: the listening sockets (the agent port and, when asked
// for, the raw stream's), the accept thread, the sessions, the raw clients, the channels and the
// send log.
//
// Threads: Start and Stop on the controlling thread; the accept thread accepts, starts sessions
// and raw clients and collects the ones that have ended; every session, raw client and watched
// channel has threads of its own (Session.h, RawClient.h, Channel.h), and so has the send log's
// file. Stop ends them in this order: accepting, sessions and raw clients, channels, the send log.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "foundation/Lock.h"
#include "tools/agent-sim/AgentSim.h"
#include "tools/agent-sim/AnnexBFile.h"
#include "tools/agent-sim/EventLog.h"
#include "tools/agent-sim/RawClient.h"
#include "tools/agent-sim/SendLog.h"
#include "tools/agent-sim/Session.h"

namespace agentsim {

class Channel;

class ServerImpl {
 public:
  // More connections than this at once (agent and raw together) are closed as soon as they are
  // accepted.
  static constexpr int kMaxSessions = 256;

  explicit ServerImpl(Options options);
  ~ServerImpl();

  bool Start(std::string* error);
  void Stop();
  uint16_t Port() const { return m_port.load(); }
  uint16_t RawPort() const { return m_rawPort.load(); }

  const EventLog& Log() const { return m_log; }
  int64_t CurrentFrame(int channel) const;
  int SessionCount() const EXCLUDES(m_sessionsLock);
  int RawClientCount() const EXCLUDES(m_sessionsLock);
  int64_t SendTimeNs(ClientKind kind, uint32_t band, int64_t* counter) const;
  int64_t VideoBytesSent() const { return m_videoBytesSent.load(); }
  int64_t StreamStartSendNs() const { return m_streamStartSentNs.load(); }

 private:
  // Opens a listening socket on the options' address and the given port; its descriptor, or -1
  // with a message. *bound: the port it got.
  int Listen(uint16_t port, uint16_t* bound, std::string* message);
  void CloseListening();
  void AcceptLoop();
  // Accepts a connection waiting on listenFd: the connected socket set up for streaming, or -1.
  int AcceptOne(int listenFd, std::string* peerText);
  // Logs the connection of `name` ("session N", "raw N") and true; or, when there are too many
  // connections, closes it, logs that and false.
  bool Admit(int fd, const std::string& name, const std::string& peerText) EXCLUDES(m_sessionsLock);
  void AcceptSession(int fd, const std::string& peerText) EXCLUDES(m_sessionsLock);
  void AcceptRawClient(int fd, const std::string& peerText) EXCLUDES(m_sessionsLock);
  void CollectEnded(bool all) EXCLUDES(m_sessionsLock);
  // The cameras left moving at the stop, one line each, or one line that every camera stopped.
  void LogCameras();
  int ConnectionCount() const EXCLUDES(m_sessionsLock);

  const Options m_options;
  EventLog m_log;
  SendLog m_sendLog{m_log};

  // controlling thread (Start, Stop); read by sessions and the accept thread while running
  AnnexBFile m_file;
  std::vector<std::unique_ptr<Channel>> m_channels;
  ServerContext m_context;
  int m_listenFd = -1;
  int m_rawListenFd = -1;  // -1 without a raw stream
  int m_wakeFd = -1;       // an eventfd that tells the accept thread to end
  std::thread m_acceptThread;
  bool m_running = false;

  std::atomic<uint16_t> m_port{0};
  std::atomic<uint16_t> m_rawPort{0};
  std::atomic<int> m_nextSessionId{1};
  std::atomic<int> m_nextRawId{1};
  std::atomic<int64_t> m_videoBytesSent{0};
  std::atomic<int64_t> m_streamStartSentNs{-1};

  mutable Lock m_sessionsLock;
  std::vector<std::shared_ptr<Session>> m_sessions GUARDED_BY(m_sessionsLock);
  std::vector<std::shared_ptr<RawClient>> m_rawClients GUARDED_BY(m_sessionsLock);
};

}  // namespace agentsim
