#include "net/ConnectFailure.h"

#include <netdb.h>

#include <cerrno>

ConnectFailure ConnectFailureOfError(int error) {
  switch (error) {
    case 0:
      return ConnectFailure::kNone;
    case ECONNREFUSED:
      return ConnectFailure::kRefused;
    // A blocking connect bounded by the socket's send time-out ends with EINPROGRESS when the
    // time-out passes before the other side answered.
    case EINPROGRESS:
    case ETIMEDOUT:
    case EHOSTUNREACH:
    case EHOSTDOWN:
    case ENETUNREACH:
    case ENETDOWN:
      return ConnectFailure::kNoAnswer;
    default:
      return ConnectFailure::kOther;
  }
}

ConnectFailure ConnectFailureOfLookup(int lookupResult) {
  switch (lookupResult) {
    case 0:
      return ConnectFailure::kNone;
    // The resolver itself failed: no verdict on the name.
    case EAI_SYSTEM:
    case EAI_MEMORY:
      return ConnectFailure::kOther;
    default:
      return ConnectFailure::kNoSuchHost;
  }
}

const char* ToString(ConnectFailure failure) {
  switch (failure) {
    case ConnectFailure::kNone:
      return "None";
    case ConnectFailure::kRefused:
      return "Refused";
    case ConnectFailure::kNoSuchHost:
      return "NoSuchHost";
    case ConnectFailure::kNoAnswer:
      return "NoAnswer";
    case ConnectFailure::kOther:
      return "Other";
  }
  return "unknown";
}
