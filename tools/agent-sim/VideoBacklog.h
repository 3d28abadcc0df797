// The rule by which a client connection of the server holds back access units for a client that
// reads more slowly than the channel makes them: at most maxUnits units (and kMaxQueuedBytes bytes)
// wait; the unit that would pass either limit drops everything queued, and the stream resumes at
// the next IDR. Whole access units are lost, never parts of one, so what reaches the client still
// decodes. A new stream waits for its first IDR the same way.
//
// The backlog counts; the queue of units is its owner's. Not thread-safe: the owner guards it with
// the lock that guards its queue.
#pragma once

#include <cstdint>

#include "tools/agent-sim/AccessUnit.h"
#include "tools/agent-sim/AgentSim.h"

namespace agentsim {

class VideoBacklog {
 public:
  static constexpr int kMaxQueuedUnitsFloor = 10;
  static constexpr int64_t kMaxQueuedBytes = 16 * 1024 * 1024;

  // Options::sendQueueUnits, or two seconds of video (at least kMaxQueuedUnitsFloor units).
  static int MaxUnits(const Options& options);

  explicit VideoBacklog(int maxUnits) : m_maxUnits(maxUnits) {}

  struct Admission {
    bool dropQueued = false;  // the owner drops every queued unit (the client is too slow)
    bool queue = false;       // the owner queues this unit; false: it is dropped, an IDR is wanted
  };
  // Decides on the next unit of the stream and counts it when it is to be queued.
  Admission Admit(const AccessUnit& unit);
  // The owner's writer took a counted unit out of the queue.
  void Taken(const AccessUnit& unit);
  // Every queued unit was dropped by the owner; the counts start again at 0.
  void Clear();
  // A new stream begins: nothing is queued until its first IDR.
  void WaitForIdr() { m_waitingForIdr = true; }

 private:
  const int m_maxUnits;
  int m_units = 0;
  int64_t m_bytes = 0;
  bool m_waitingForIdr = true;
};

}  // namespace agentsim
