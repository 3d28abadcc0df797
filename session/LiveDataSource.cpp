/*
 * Sends the login on the current agent client; without one, the result keeps its initial kNoLink,
 * which is logged like any other unqueued request.
 */
#include "session/LiveDataSource.h"

#include "foundation/Logger.h"
#include "foundation/ThreadRole.h"

RequestResult LiveDataSource::Open(const std::string& userName, const std::string& password) {
  RequestResult result = RequestResult::kNoLink;
  if (m_agent) {
    ThreadRoleScope requests(m_agent->Requests());
    result = m_agent->SendLoginReqeust(userName, password, m_channel);
  }
  if (result != RequestResult::kQueued) {
    LogDiagnostic(2, "LiveDataSource::Open Send Login Reqeust Failed ! ");
  }
  return result;
}
