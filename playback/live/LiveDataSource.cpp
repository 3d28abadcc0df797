/*
 * Sends the login through the agent client; without one the answer is kNoLink, and a result other
 * than kQueued is logged and still returned.
 */
#include "playback/live/LiveDataSource.h"

#include "foundation/Logger.h"

RequestResult LiveDataSource::Open(const std::string& userName, const std::string& password) {
  const RequestResult result =
      m_agent ? m_agent->SendLoginReqeust(userName, password, m_channel) : RequestResult::kNoLink;
  if (result != RequestResult::kQueued) {
    LogDiagnostic(2, "LiveDataSource::Open Send Login Reqeust Failed ! ");
  }
  return result;
}
