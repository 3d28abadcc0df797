#include "session/LiveShowDataProvider.h"

#include <chrono>
#include <memory>
#include <utility>

#include "foundation/Logger.h"
#include "foundation/StepTrace.h"
#include "foundation/ThreadRole.h"
#include "platform/DebugConsole.h"
#include "platform/StringIds.h"

LiveShowDataProvider::LiveShowDataProvider(SessionObserver& owner, const StringTable& strings, FrameQueue& frameQueue,
                                           StreamDump* dump)
    : m_owner(owner), m_strings(strings), m_videoSink(*this, frameQueue, dump) {}

LiveShowDataProvider::~LiveShowDataProvider() {
  std::unique_ptr<AgentServerAgent> agent;
  {
    LockGuard guard(m_agentLock);
    agent = std::move(m_agent);
  }
  agent.reset();
}

void LiveShowDataProvider::RetireAgent(std::unique_ptr<AgentServerAgent> agent, bool destroy) {
  if (!agent) {
    return;
  }
  m_retiring.store(true);
  if (destroy) {
    agent.reset();
  } else {
    // Out of the agent reference: no other request reaches it any more.
    ThreadRoleScope requests(agent->Requests());
    agent->Close();
  }
  m_retiring.store(false);
}

void LiveShowDataProvider::OpenConnection(uint8_t channel, const std::string& server, uint16_t port,
                                          const std::string& userName, const std::string& password, LoginKind kind) {
  std::unique_ptr<AgentServerAgent> old;
  {
    LockGuard guard(m_agentLock);
    old = std::move(m_agent);
  }
  RetireAgent(std::move(old), true);

  // No network thread runs now: the new connection starts with a clean record.
  m_serverInfoEvent.Reset();
  m_testLogin.store(kind == LoginKind::kTest);
  m_lossReported.store(false);
  m_videoSink.StartOver();
  m_connectionMade.store(false);
  m_connectFailure.store(ConnectFailure::kNone);

  auto agent = std::make_unique<AgentServerAgent>(server, port, m_videoSink, m_idleLimitSeconds.load());
  agent->SetOwner(this);
  if (kind == LoginKind::kTest) {
    agent->SetVideoAccepted(false);
  }
  {
    LockGuard guard(m_agentLock);
    // Another thread's OpenConnection that ran meanwhile left its agent client here: it goes, after
    // the lock is released, so that exactly one agent client stays.
    old = std::move(m_agent);
    m_agent = std::move(agent);
    m_channel = channel;
    // The result goes no further: status texts and WaitForServerInfo tell the outcome.
    Open(userName, password);
  }
  RetireAgent(std::move(old), true);
}

void LiveShowDataProvider::CloseConnection() {
  std::unique_ptr<AgentServerAgent> agent;
  {
    LockGuard guard(m_agentLock);
    agent = std::move(m_agent);
  }
  RetireAgent(std::move(agent), false);
}

RequestResult LiveShowDataProvider::SwitchChannel(uint8_t sourceChannel, uint8_t destinationChannel) {
  LockGuard guard(m_agentLock);
  m_channel = destinationChannel;
  if (!m_agent || m_lossReported.load()) {
    return RequestResult::kNoLink;
  }
  ThreadRoleScope requests(m_agent->Requests());
  return m_agent->SendChannelDataRequest(sourceChannel, destinationChannel);
}

RequestResult LiveShowDataProvider::SendPtzCommand(uint8_t command) {
  LockGuard guard(m_agentLock);
  if (!m_agent || m_lossReported.load()) {
    return RequestResult::kNoLink;
  }
  ThreadRoleScope requests(m_agent->Requests());
  return m_agent->PTZControl_Request(command);
}

void LiveShowDataProvider::SetVideoAccepted(bool accepted) {
  LockGuard guard(m_agentLock);
  if (m_agent) {
    m_agent->SetVideoAccepted(accepted);
    if (accepted) {
      m_testLogin.store(false);
    }
  }
}

bool LiveShowDataProvider::HasAgent() {
  LockGuard guard(m_agentLock);
  return m_agent != nullptr;
}

uint8_t LiveShowDataProvider::Channel() {
  LockGuard guard(m_agentLock);
  return m_channel;
}

bool LiveShowDataProvider::WaitForServerInfo(uint32_t timeoutMs) {
  return m_serverInfoEvent.Wait(timeoutMs) && m_loginAccepted.load() &&
         m_connectFailure.load() == ConnectFailure::kNone;
}

bool LiveShowDataProvider::WaitForServerInfo(uint32_t timeoutMs, std::stop_token stop) {
  const bool set = m_serverInfoEvent.Wait(timeoutMs, stop);
  return set && !stop.stop_requested() && m_loginAccepted.load() && m_connectFailure.load() == ConnectFailure::kNone;
}

ConnectFailure LiveShowDataProvider::ConnectionProblem() const {
  const ConnectFailure failure = m_connectFailure.load();
  if (failure != ConnectFailure::kNone) {
    return failure;
  }
  return m_connectionMade.load() ? ConnectFailure::kNone : ConnectFailure::kNoAnswer;
}

void LiveShowDataProvider::GetServerInfo(wire::ServerInfoBlock& destination) const {
  LockGuard guard(m_infoLock);
  destination = m_serverInfo;
}

void LiveShowDataProvider::OnLoginResponse(LoginResponse response) {
  LogDiagnostic(0, " LiveShowDataProvider::OnLoginResponse Response Code ", static_cast<int32_t>(response.result));
  if (response.IsAccepted()) {
    m_loginAccepted.store(true);
    return;
  }
  // The refusal is told first (the shell's login-failure message, answered before this returns);
  // only then does a waiting thread learn the outcome.
  if (!m_testLogin.load()) {
    m_owner.OnLoginRefused();
  }
  m_loginAccepted.store(false);
  m_serverInfoEvent.Set();
}

void LiveShowDataProvider::OnServerMessage(int32_t /*value*/, ByteBuffer& /*message*/) {}

void LiveShowDataProvider::OnServerInfo(const wire::ServerInfoBlock& block) {
  step_trace::Mark("login_answered");
  {
    LockGuard guard(m_infoLock);
    m_serverInfo = block;
  }
  m_loginAccepted.store(true);
  m_serverInfoEvent.Set();
  if (!m_testLogin.load()) {
    m_owner.OnServerInfo(block);
  }
}

void LiveShowDataProvider::OnConnectFailed(ConnectFailure reason) {
  m_connectFailure.store(reason == ConnectFailure::kNone ? ConnectFailure::kOther : reason);
}

void LiveShowDataProvider::OnConnectionStatus(ConnectionStatus status) {
  switch (status) {
    case ConnectionStatus::kConnected:
      m_connectionMade.store(true);
      SendStatusText(str::kConnected);
      SendStatusText(str::kConnectedWaiting);
      break;
    case ConnectionStatus::kConnectFailed: {
      LostLink(str::kConnectFailed);
      WriteDebugConsoleLine("连接服务器失败");
      // No answer to the login can come now: a waiting thread learns it at once.
      ConnectFailure expected = ConnectFailure::kNone;
      m_connectFailure.compare_exchange_strong(expected, ConnectFailure::kOther);
      m_serverInfoEvent.Set();
      break;
    }
    case ConnectionStatus::kConnectionEnded:
      LostLink(str::kConnectionEnded);
      WriteDebugConsoleLine("连接服务器关闭");
      break;
    case ConnectionStatus::kIdleTimeout:
      LogDiagnostic(1, "Liveshow connect timeout ");
      LostLink(str::kConnectionEnded);
      WriteDebugConsoleLine("连接服务器超时");
      break;
    default:
      break;
  }
}

void LiveShowDataProvider::SendStatusText(uint32_t stringId) {
  m_owner.OnStatusText(m_strings.Load(stringId));
}

void LiveShowDataProvider::LostLink(uint32_t stringId) {
  // A connection reports its end more than once (an idle close, then the close itself; a peer's
  // close from the receive and again as the thread ends): one lost connection is one status text and
  // one lost link, or the second report would overwrite what the owner window shows next (its
  // reconnect attempt, or that it stopped trying).
  if (m_lossReported.exchange(true)) {
    return;
  }
  SendStatusText(stringId);
  if (!m_retiring.load() && !m_testLogin.load()) {
    m_owner.OnLinkDown();
  }
}

bool LiveShowDataProvider::StreamWatch::PutChunk(const uint8_t* bytes, int32_t length, uint8_t mark) {
  if (!m_queue.PutChunk(bytes, length, mark)) {
    return false;
  }
  const int64_t nowNs = SteadyNowNs();
  m_owner.m_received.Add(length, nowNs);
  if (m_reported.load()) {
    return true;
  }
  const int64_t nowMs = nowNs / 1'000'000;
  int64_t first = -1;
  if (m_firstChunkMs.compare_exchange_strong(first, nowMs)) {
    return true;
  }
  if (nowMs - first >= m_owner.m_stableStreamMs.load() && !m_owner.m_testLogin.load() && !m_reported.exchange(true)) {
    m_owner.m_owner.OnStreamStable();
  }
  return true;
}
