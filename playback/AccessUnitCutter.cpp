/*
 * Appends each NAL unit to one growing buffer and hands the buffer to the sink when a NAL unit
 * that opens a new access unit arrives. The boundary test comes before the append, so the arriving
 * NAL unit belongs to the next access unit. Parameter sets are stored last, so the sink still sees
 * those in force for the unit it receives.
 */
#include "playback/AccessUnitCutter.h"

namespace {

constexpr uint8_t kStartCode[4] = {0, 0, 0, 1};

enum NalType : int {
  kNalSlice = 1,
  kNalIdrSlice = 5,
  kNalSei = 6,
  kNalSps = 7,
  kNalPps = 8,
  kNalDelimiter = 9,
  kNalFirstPrefix = 14,  // 14 to 18 come before the picture they belong to
  kNalLastPrefix = 18,
};

}  // namespace

void AccessUnitCutter::PushNalUnit(const uint8_t* nal, size_t length, const UnitSink& sink) {
  if (length == 0) {
    return;
  }
  // The low five bits are the type: 0x65 & 0x1F is 5, an IDR slice.
  const int type = nal[0] & 0x1F;
  const bool slice = type == kNalSlice || type == kNalIdrSlice;
  bool beginsUnit = false;
  if (slice) {
    // first_mb_in_slice is the first field of the slice header; ue(v) 0 is a single 1 bit.
    beginsUnit = length > 1 && (nal[1] & 0x80) != 0;
  } else {
    beginsUnit = type == kNalDelimiter || type == kNalSps || type == kNalPps || type == kNalSei ||
                 (type >= kNalFirstPrefix && type <= kNalLastPrefix);
  }
  // Until a slice has come, nothing is flushed, so a delimiter, SPS, PPS and slice in a row stay
  // together.
  if (beginsUnit && m_unit.hasPicture) {
    Flush(sink);
  }
  m_bytes.insert(m_bytes.end(), kStartCode, kStartCode + sizeof kStartCode);
  m_bytes.insert(m_bytes.end(), nal, nal + length);
  if (slice) {
    m_unit.hasPicture = true;
    m_unit.idr = m_unit.idr || type == kNalIdrSlice;
  } else if (type == kNalSps) {
    m_lastSps.assign(nal, nal + length);
    m_unit.hasSps = true;
  } else if (type == kNalPps) {
    m_lastPps.assign(nal, nal + length);
    m_unit.hasPps = true;
  }
}

void AccessUnitCutter::Flush(const UnitSink& sink) {
  if (m_bytes.empty()) {
    return;
  }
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
