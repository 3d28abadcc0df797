// agentsim::Server: the public face of ServerImpl.
#include "tools/agent-sim/AgentSim.h"
#include "tools/agent-sim/ServerImpl.h"

namespace agentsim {

// The options are taken by value and moved on into the ServerImpl, so a caller that passes a copy
// keeps its own unchanged.
Server::Server(Options options) : m_impl(std::make_unique<ServerImpl>(std::move(options))) {}

// Defaulted here and not in the class, because destroying the implementation through its smart
// pointer needs the complete ServerImpl type, which this source includes.
Server::~Server() = default;

bool Server::Start(std::string* error) {
  return m_impl->Start(error);
}

uint16_t Server::Port() const {
  return m_impl->Port();
}

uint16_t Server::RawPort() const {
  return m_impl->RawPort();
}

void Server::Stop() {
  m_impl->Stop();
}

std::vector<std::string> Server::Events() const {
  // The three event queries read the same log inside ServerImpl, so a line found by WaitForEvent
  // is looked for in the same place by CountEvents.
  return m_impl->Log().Lines();
}

bool Server::WaitForEvent(const std::string& substring, int timeoutMs) const {
  return m_impl->Log().WaitFor(substring, timeoutMs);
}

int Server::CountEvents(const std::string& substring) const {
  return m_impl->Log().Count(substring);
}

int64_t Server::CurrentFrame(int channel) const {
  return m_impl->CurrentFrame(channel);
}

int Server::SessionCount() const {
  return m_impl->SessionCount();
}

int Server::RawClientCount() const {
  return m_impl->RawClientCount();
}

int64_t Server::VideoBytesSent() const {
  return m_impl->VideoBytesSent();
}

int64_t Server::SendTimeNs(ClientKind kind, uint32_t band, int64_t* counter) const {
  return m_impl->SendTimeNs(kind, band, counter);
}

}  // namespace agentsim
