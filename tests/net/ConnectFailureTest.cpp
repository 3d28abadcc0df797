#include "net/ConnectFailure.h"

#include <gtest/gtest.h>
#include <netdb.h>

#include <cerrno>
#include <string>

namespace {

TEST(ConnectFailureTest, ConnectErrorsAndLookupResultsMapToTheReasonTheUserIsTold) {
  const struct {
    int error;
    ConnectFailure failure;
  } errors[] = {
      {0, ConnectFailure::kNone},
      {ECONNREFUSED, ConnectFailure::kRefused},
      // The end of a connect bounded by the socket's send time-out.
      {EINPROGRESS, ConnectFailure::kNoAnswer},
      {ETIMEDOUT, ConnectFailure::kNoAnswer},
      {EHOSTUNREACH, ConnectFailure::kNoAnswer},
      {ENETUNREACH, ConnectFailure::kNoAnswer},
      // A stop during the attempt, a local refusal, no free local port.
      {EBADF, ConnectFailure::kOther},
      {EACCES, ConnectFailure::kOther},
      {EADDRNOTAVAIL, ConnectFailure::kOther},
  };
  for (const auto& c : errors) {
    EXPECT_EQ(ConnectFailureOfError(c.error), c.failure) << c.error;
  }
  const struct {
    int result;
    ConnectFailure failure;
  } lookups[] = {
      {0, ConnectFailure::kNone},
      {EAI_NONAME, ConnectFailure::kNoSuchHost},
      {EAI_AGAIN, ConnectFailure::kNoSuchHost},
      {EAI_FAIL, ConnectFailure::kNoSuchHost},
      {EAI_SYSTEM, ConnectFailure::kOther},
      {EAI_MEMORY, ConnectFailure::kOther},
  };
  for (const auto& c : lookups) {
    EXPECT_EQ(ConnectFailureOfLookup(c.result), c.failure) << c.result;
  }
  EXPECT_EQ(std::string(ToString(ConnectFailure::kNoSuchHost)), "NoSuchHost");
  EXPECT_EQ(std::string(ToString(static_cast<ConnectFailure>(99))), "unknown");
}

}  // namespace
