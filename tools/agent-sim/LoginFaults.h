// The faults of agentsim::Fault that change a session's answer to a login: every one but trickle
// and close-after, which act on each send (Session::SendBytes). At each point of the answer the
// session asks what the fault does there and carries it out (Session::InjectFault):
//
//   login request --> LoginResponse            refuse-login: result 2 (AfterRefusedLogin)
//                 --> AfterLoginResponse       idle, garbage
//                 --> InPlaceOfServerInfo      no-server-info, wrong-company
//                 --> AfterServerInfo          oversize-length, bad-element-length
//                 --> the stream of the login's channel
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/agent-sim/AgentSim.h"
#include "tools/agent-sim/VideoPacketizer.h"

namespace agentsim {

class LoginFaults {
 public:
  // What the fault does at one point of the answer. Nothing when log is empty; else the session
  // logs the line, queues the packet, falls silent and then queues the raw bytes, in this order.
  struct Action {
    std::string log;           // "fault: ..."
    ElementList packet;        // a packet sent at this point, or none
    bool silences = false;     // nothing more is sent to the client, no stream
    std::vector<uint8_t> raw;  // bytes sent as they are, not as a packet, or none
  };

  // sessionId seeds the garbage, so that each session sends bytes of its own.
  LoginFaults(const Fault& fault, int sessionId) : m_fault(fault), m_sessionId(sessionId) {}

  // Every login is answered with result 2, whatever the account.
  bool RefusesLogin() const { return m_fault.mode == Fault::Mode::kRefuseLogin; }

  Action AfterRefusedLogin() const;
  Action AfterLoginResponse() const;
  // The ServerInfo is the session's own (for the given channel count) unless the action has a log.
  Action InPlaceOfServerInfo(int channels) const;
  Action AfterServerInfo() const;

 private:
  const Fault m_fault;
  const int m_sessionId;
};

}  // namespace agentsim
