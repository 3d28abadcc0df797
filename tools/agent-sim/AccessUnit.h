// One access unit of H.264 (Annex B, start codes included), as it is handed from a channel to the
// sessions that watch it. Immutable once made; shared by every session that sends it.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace agentsim {

struct AccessUnit {
  std::vector<uint8_t> bytes;
  bool idr = false;     // holds an IDR picture (and, from this server, its SPS and PPS)
  int64_t counter = 0;  // the frame counter of the picture, or the unit's index in its file
};

using AccessUnitPtr = std::shared_ptr<const AccessUnit>;

}  // namespace agentsim
