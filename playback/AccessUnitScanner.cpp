#include "playback/AccessUnitScanner.h"

#include <algorithm>
#include <cstring>

#include "playback/NalUnitTypes.h"

namespace {

bool IsSlice(int type) {
  return type == nal::kSlice || type == nal::kIdrSlice;
}

}  // namespace

void AccessUnitScanner::Reset() {
  *this = AccessUnitScanner();
}

void AccessUnitScanner::OnNalUnit(int type, bool firstSliceOfPicture, std::vector<Event>* events) {
  const bool slice = IsSlice(type);
  const bool beginsUnit = slice ? firstSliceOfPicture
                                : type == nal::kDelimiter || type == nal::kSps || type == nal::kPps ||
                                      type == nal::kSei || (type >= nal::kFirstPrefix && type <= nal::kLastPrefix);
  // The first NAL unit of a stream begins a unit whatever it is.
  if (!m_inUnit || (beginsUnit && m_unitHasPicture)) {
    m_inUnit = true;
    m_unitHasPicture = false;
    m_unitIsIdr = false;
    m_unitStart = m_nalStart;
    events->push_back({Event::Kind::kUnitStart, m_unitStart});
  }
  if (slice) {
    m_unitHasPicture = true;
    if (type == nal::kIdrSlice && !m_unitIsIdr) {
      m_unitIsIdr = true;
      events->push_back({Event::Kind::kIdrUnit, m_unitStart});
    }
  }
}

void AccessUnitScanner::Scan(uint64_t chunk, const uint8_t* bytes, int32_t length, std::vector<Event>* events) {
  if (length <= 0) {
    return;
  }
  // The NAL unit whose start code ended the previous chunk: its header byte, and for a slice the
  // byte after it, come first in this one.
  int32_t next = 0;
  if (m_need == Need::kHeader) {
    m_nalType = bytes[next++] & 0x1F;
    m_need = IsSlice(m_nalType) ? Need::kSliceByte : Need::kNothing;
    if (m_need == Need::kNothing) {
      OnNalUnit(m_nalType, false, events);
    }
  }
  if (m_need == Need::kSliceByte && next < length) {
    OnNalUnit(m_nalType, (bytes[next] & 0x80) != 0, events);
    m_need = Need::kNothing;
  }

  // Every 01 after two zero bytes is a start code; the zeros may end the previous chunks.
  const auto twoZerosBefore = [&](int32_t one) {
    if (one >= 2) {
      return bytes[one - 1] == 0 && bytes[one - 2] == 0;
    }
    if (one == 1) {
      return bytes[0] == 0 && m_trailingZeros >= 1;
    }
    return m_trailingZeros >= 2;
  };
  int32_t search = 0;
  while (search < length) {
    const void* hit = std::memchr(bytes + search, 0x01, static_cast<size_t>(length - search));
    if (hit == nullptr) {
      break;
    }
    const int32_t one = static_cast<int32_t>(static_cast<const uint8_t*>(hit) - bytes);
    search = one + 1;
    if (!twoZerosBefore(one)) {
      continue;
    }
    // A NAL unit still waiting for its header or first slice byte was empty or cut: it tells
    // nothing.
    m_need = Need::kNothing;
    m_nalStart = one >= 2 ? Position{chunk, one - 2} : one == 1 ? m_lastByte : m_byteBeforeLast;
    if (one + 1 >= length) {
      m_need = Need::kHeader;
      continue;
    }
    m_nalType = bytes[one + 1] & 0x1F;
    if (!IsSlice(m_nalType)) {
      OnNalUnit(m_nalType, false, events);
    } else if (one + 2 < length) {
      OnNalUnit(m_nalType, (bytes[one + 2] & 0x80) != 0, events);
    } else {
      m_need = Need::kSliceByte;
    }
  }

  int32_t zeros = 0;
  while (zeros < length && zeros < 2 && bytes[length - 1 - zeros] == 0) {
    ++zeros;
  }
  m_trailingZeros = zeros == length ? std::min(2, m_trailingZeros + zeros) : zeros;
  if (length >= 2) {
    m_byteBeforeLast = Position{chunk, length - 2};
  } else {
    m_byteBeforeLast = m_lastByte;
  }
  m_lastByte = Position{chunk, length - 1};
}
