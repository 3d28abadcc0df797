/*
 * Turns a finished test login into a result and a failed result into its message; in both, a
 * connection failure outranks a login failure.
 */
#include "session/ServerCheck.h"

#include "platform/StringIds.h"
#include "session/LiveShowDataProvider.h"

uint32_t ServerCheck::FailureMessage(const CheckResult& result) {
  switch (result.connectFailure) {
    case ConnectFailure::kRefused:
      return str::kCheckRefused;
    case ConnectFailure::kNoSuchHost:
      return str::kCheckNoSuchHost;
    case ConnectFailure::kNoAnswer:
      return str::kCheckNoAnswer;
    case ConnectFailure::kOther:
      return str::kCheckCannotConnect;
    case ConnectFailure::kNone:
      break;
  }
  // Meant for failed results only: one that succeeded would also end here and read as a wrong
  // company.
  return result.loginFailed ? str::kLoginFailedOrNoAnswer : str::kWrongCompany;
}

CheckResult ServerCheck::Outcome(const LiveShowDataProvider& live, bool answered, uint8_t channel) {
  CheckResult result;
  result.channel = channel;
  if (answered) {
    live.GetServerInfo(result.info);
    result.loginFailed = false;
    // An answer alone is not success: the identifier in the block just filled in decides.
    result.succeeded = IsExpectedCompany(result.info.CompanyId());
  } else {
    // A login that never reached the server did not fail as a login: the connection says why.
    result.connectFailure = live.ConnectionProblem();
    result.loginFailed = result.connectFailure == ConnectFailure::kNone;
  }
  return result;
}
