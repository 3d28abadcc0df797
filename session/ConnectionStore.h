// Where a session reads the connection values of a connection start: the settings in use, which
// the shell keeps (the session is Qt-free, the store is not). The shell implements it over the
// settings store; tests implement it with the values they want.
#pragma once

#include <cstdint>

#include "settings/rules/ConnectionValues.h"

class ConnectionStore {
 public:
  virtual ~ConnectionStore() = default;
  // The stored server, port, user name and password, as a connection start reads them: the port of
  // the start before (previousPort) when none is stored. Called on the session's connection thread.
  virtual ConnectionValues Load(uint16_t previousPort) = 0;
};
