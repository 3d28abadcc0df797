// The session's connection store over the settings in use: what a connection start reads from the
// settings store (LoadConnectionValues). The shell's, since the store is Qt's and the session is
// not.
//
// Threads: Load on the session's connection thread; the store may be read from any thread.
#pragma once

#include "session/ConnectionStore.h"

class StoredConnection final : public ConnectionStore {
 public:
  ConnectionValues Load(uint16_t previousPort) override;
};
