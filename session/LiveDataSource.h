// The base of the live data source: the current agent client, the channel its login asks for, the
// agent lock that guards both, and the step that sends the login (Open).
//
// The agent reference is read and replaced only under the agent lock, and every request on the
// agent client is made while holding it, so requests from several threads never overlap and an
// agent client is never closed or destroyed while a request runs on it. The thread that holds the
// lock plays the agent client's Requests role for the request. The lock is never held
// while an agent client is closed or destroyed (that waits for its network thread, whose callbacks
// wait for the UI thread).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "agent/AgentServerAgent.h"
#include "foundation/Lock.h"

class LiveDataSource {
 public:
  LiveDataSource() = default;
  // The derived class takes the agent client out and destroys it before its own members go.
  virtual ~LiveDataSource() = default;
  LiveDataSource(const LiveDataSource&) = delete;
  LiveDataSource& operator=(const LiveDataSource&) = delete;

 protected:
  // Sends the login on the current agent client with the stored channel. Returns the request
  // result (kNoLink without an agent client), with a level-2 diagnostic when it is not queued.
  RequestResult Open(const std::string& userName, const std::string& password) REQUIRES(m_agentLock);

  Lock m_agentLock;
  std::unique_ptr<AgentServerAgent> m_agent GUARDED_BY(m_agentLock);
  uint8_t m_channel GUARDED_BY(m_agentLock) = 0;
};
