// What a channel hands its access units to: an agent session (Session) or a client of the raw
// stream (RawClient). Both hold a bounded queue of their own, so handing over never waits for the
// client's socket.
#pragma once

#include "tools/agent-sim/AccessUnit.h"

namespace agentsim {

class StreamSubscriber {
 public:
  // What Deliver did with an access unit.
  enum class Delivery {
    kQueued,
    kIgnored,   // not for this subscriber (ended, or another channel)
    kWantsIdr,  // dropped: the subscriber waits for an IDR; the channel should make one soon
  };

  virtual ~StreamSubscriber() = default;

  // Hands over an access unit of channel `channel`. Never blocks beyond the subscriber's own lock.
  // Called by channel threads under the channel's lock.
  virtual Delivery Deliver(int channel, const AccessUnitPtr& unit) = 0;
  // True once the subscriber has ended; a channel then no longer takes it on. Any thread.
  virtual bool Ended() const = 0;
};

}  // namespace agentsim
