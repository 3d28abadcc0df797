/*
 * Collects NAL units in one growing buffer and hands it to the sink when a NAL unit arrives that
 * opens a new access unit while a slice is already held. PushNalUnit makes that decision and
 * flushes before it appends, so the new NAL unit lands in the emptied buffer.
 */
#include "playback/AccessUnitCutter.h"

#include "playback/NalUnitTypes.h"

namespace {

constexpr uint8_t kStartCode[4] = {0, 0, 0, 1};

}  // namespace

void AccessUnitCutter::PushNalUnit(const uint8_t* nal, size_t length, const UnitSink& sink) {
  if (length == 0) {
    return;
  }
  const int type = nal[0] & 0x1F;
  const bool slice = type == nal::kSlice || type == nal::kIdrSlice;
  bool beginsUnit = false;
  if (slice) {
    // first_mb_in_slice is the first field of the slice header; ue(v) 0 is a single 1 bit.
    beginsUnit = length > 1 && (nal[1] & 0x80) != 0;
  } else {
    beginsUnit = type == nal::kDelimiter || type == nal::kSps || type == nal::kPps || type == nal::kSei ||
                 (type >= nal::kFirstPrefix && type <= nal::kLastPrefix);
  }
  if (beginsUnit && m_unit.hasPicture) {
    Flush(sink);
  }
  m_bytes.insert(m_bytes.end(), kStartCode, kStartCode + sizeof kStartCode);
  m_bytes.insert(m_bytes.end(), nal, nal + length);
  if (slice) {
    m_unit.hasPicture = true;
    m_unit.idr = m_unit.idr || type == nal::kIdrSlice;
  } else if (type == nal::kSps) {
    // Stored after the flush above, so the sink never sees the parameter sets of the unit that
    // follows.
    m_lastSps.assign(nal, nal + length);
    m_unit.hasSps = true;
  } else if (type == nal::kPps) {
    m_lastPps.assign(nal, nal + length);
    m_unit.hasPps = true;
  }
}

void AccessUnitCutter::Flush(const UnitSink& sink) {
  if (m_bytes.empty()) {
    return;
  }
  // Set only now, because appending can move the buffer.
  m_unit.bytes = m_bytes.data();
  m_unit.length = m_bytes.size();
  sink(m_unit);
  m_bytes.clear();
  m_unit = Unit();
}

void AccessUnitCutter::Reset() {
  m_bytes.clear();
  m_unit = Unit();
  m_lastSps.clear();
  m_lastPps.clear();
}
