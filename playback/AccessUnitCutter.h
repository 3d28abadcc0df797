// Gathers the NAL units of an H.264 elementary stream into access units: one picture with the NAL
// units that belong to it. A new unit begins at an access unit delimiter, an SPS, a PPS, an SEI or
// a NAL unit of types 14 to 18 that follows a picture, and at a slice that begins a new picture
// (first_mb_in_slice 0) when the unit already holds one. A unit is complete when the next one
// begins, or when the stream ends (Flush).
//
// Not thread-safe: one thread owns it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

class AccessUnitCutter {
 public:
  // One complete access unit, valid only during the call of the sink.
  struct Unit {
    const uint8_t* bytes = nullptr;  // Annex B: every NAL unit behind a 4-byte start code
    size_t length = 0;
    bool hasPicture = false;  // holds a slice
    bool idr = false;         // holds a slice of an IDR picture
    bool hasSps = false;
    bool hasPps = false;
  };
  using UnitSink = std::function<void(const Unit& unit)>;

  // Takes the next NAL unit of the stream, without its start code (the header byte first), and
  // hands on the unit that it completes, if any. An empty NAL unit changes nothing.
  void PushNalUnit(const uint8_t* nal, size_t length, const UnitSink& sink);
  // The stream ends: hands on the unit gathered so far, if any.
  void Flush(const UnitSink& sink);
  // Drops the unit gathered so far and the parameter sets seen.
  void Reset();

  // The latest SPS and PPS of the stream (without start code), empty before the first. During a
  // sink call they are the latest up to and including the unit handed on.
  const std::vector<uint8_t>& LastSps() const { return m_lastSps; }
  const std::vector<uint8_t>& LastPps() const { return m_lastPps; }

 private:
  std::vector<uint8_t> m_bytes;
  Unit m_unit;
  std::vector<uint8_t> m_lastSps;
  std::vector<uint8_t> m_lastPps;
};
