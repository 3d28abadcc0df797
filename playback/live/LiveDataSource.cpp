#include "playback/live/LiveDataSource.h"

#include "foundation/Logger.h"

int32_t LiveDataSource::Open(const std::string& userName, const std::string& password) {
  const int32_t result = m_agent ? m_agent->SendLoginReqeust(userName, password, m_channel)
                                 : AgentServerAgent::kRequestNoLink;
  if (result != AgentServerAgent::kRequestQueued) {
    LogDiagnostic(2, "LiveDataSource::Open Send Login Reqeust Failed ! ");
  }
  return result;
}
