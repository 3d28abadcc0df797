// The agent server behind agentsim::Server: the listening socket, the accept thread, the sessions
// and the channels.
//
// Threads: Start and Stop on the controlling thread; the accept thread accepts, starts sessions
// and collects the ones that have ended; every session and every watched channel has threads of
// its own (Session.h, Channel.h). Stop ends them in this order: accepting, sessions, channels.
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
#include "tools/agent-sim/Session.h"

namespace agentsim {

class Channel;

class ServerImpl {
 public:
  // More connections than this at once are closed as soon as they are accepted.
  static constexpr int kMaxSessions = 256;

  explicit ServerImpl(Options options);
  ~ServerImpl();

  bool Start(std::string* error);
  void Stop();
  uint16_t Port() const { return m_port.load(); }

  const EventLog& Log() const { return m_log; }
  int64_t CurrentFrame(int channel) const;
  int SessionCount() const EXCLUDES(m_sessionsLock);

 private:
  void AcceptLoop();
  void CollectEnded(bool all) EXCLUDES(m_sessionsLock);

  const Options m_options;
  EventLog m_log;

  // controlling thread (Start, Stop); read by sessions and the accept thread while running
  AnnexBFile m_file;
  std::vector<std::unique_ptr<Channel>> m_channels;
  ServerContext m_context;
  int m_listenFd = -1;
  int m_wakeFd = -1;  // an eventfd that tells the accept thread to end
  std::thread m_acceptThread;
  bool m_running = false;

  std::atomic<uint16_t> m_port{0};
  std::atomic<int> m_nextSessionId{1};

  mutable Lock m_sessionsLock;
  std::vector<std::shared_ptr<Session>> m_sessions GUARDED_BY(m_sessionsLock);
};

}  // namespace agentsim
