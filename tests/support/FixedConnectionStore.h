// The settings in use for a session's tests: the connection values a start reads, set by the test;
// a start reads them as they stand, the port of the start before when the test stored none.
#pragma once

#include <cstdint>

#include "foundation/Lock.h"
#include "session/ConnectionStore.h"

class FixedConnectionStore final : public ConnectionStore {
 public:
  void Store(ConnectionValues values) {
    LockGuard guard(m_lock);
    m_values = std::move(values);
  }
  ConnectionValues Load(uint16_t previousPort) override {
    LockGuard guard(m_lock);
    ConnectionValues values = m_values;
    if (values.port.empty()) {
      values.port = PortText(previousPort);
    }
    return values;
  }

 private:
  Lock m_lock;
  ConnectionValues m_values GUARDED_BY(m_lock);
};
