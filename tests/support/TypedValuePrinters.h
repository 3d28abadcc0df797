// How the tests print the typed values of the core in their failure messages: by name.
#pragma once

#include <ostream>

#include "agent/RequestResult.h"
#include "net/ConnectionStatus.h"

inline void PrintTo(ConnectionStatus status, std::ostream* os) {
  *os << ToString(status);
}

inline void PrintTo(RequestResult result, std::ostream* os) {
  *os << ToString(result);
}
