// An H.264 elementary stream file (Annex B) cut into access units, for playing in a loop.
//
// Units are cut at NAL boundaries as AccessUnitCutter (playback/) cuts them: a new unit starts at
// an access unit delimiter, SPS, PPS or SEI that follows a picture, and at a slice that starts a
// new picture (first_mb_in_slice 0) when the unit already holds one. An IDR unit that carries no SPS and PPS of its own
// gets the latest ones of the file put in front, so every IDR unit can start a stream.
//
// Immutable after Load; shared read-only by every channel.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/agent-sim/AccessUnit.h"

namespace agentsim {

class AnnexBFile {
 public:
  // Reads and cuts the file, then decodes its first IDR unit for the picture size. False with a
  // message when the file cannot be read, holds no IDR unit or does not decode.
  bool Load(const std::string& path, std::string* error);
  // Cuts a stream held in memory the same way (no decoding).
  void Cut(const uint8_t* bytes, size_t n);

  const std::vector<AccessUnitPtr>& Units() const { return m_units; }
  // The index of the first IDR unit; playback starts there.
  size_t FirstIdr() const { return m_firstIdr; }
  int Width() const { return m_width; }
  int Height() const { return m_height; }

 private:
  std::vector<AccessUnitPtr> m_units;
  size_t m_firstIdr = 0;
  int m_width = 0;
  int m_height = 0;
};

}  // namespace agentsim
