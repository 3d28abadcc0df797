/*
 * Admit gives its verdict and updates the counts in one step, and the owner repeats that verdict
 * on the real queue. Taken undoes one counted unit, and Clear resets both counts.
 */
#include "tools/agent-sim/VideoBacklog.h"

#include <algorithm>

namespace agentsim {

int VideoBacklog::MaxUnits(const Options& options) {
  return options.sendQueueUnits > 0 ? options.sendQueueUnits : std::max(kMaxQueuedUnitsFloor, 2 * options.fps);
}

VideoBacklog::Admission VideoBacklog::Admit(const AccessUnit& unit) {
  Admission admission;
  const auto size = static_cast<int64_t>(unit.bytes.size());
  if (m_waitingForIdr) {
    if (!unit.idr) {
      return admission;
    }
    m_waitingForIdr = false;
  } else if (m_units >= m_maxUnits || m_bytes + size > kMaxQueuedBytes) {
    // With a limit of 10 and ten units waiting, an eleventh that is an IDR is queued alone; any
    // other is dropped too.
    admission.dropQueued = true;
    Clear();
    if (!unit.idr) {
      m_waitingForIdr = true;
      return admission;
    }
  }
  admission.queue = true;
  ++m_units;
  m_bytes += size;
  return admission;
}

void VideoBacklog::Taken(const AccessUnit& unit) {
  --m_units;
  m_bytes -= static_cast<int64_t>(unit.bytes.size());
}

void VideoBacklog::Clear() {
  m_units = 0;
  m_bytes = 0;
}

}  // namespace agentsim
