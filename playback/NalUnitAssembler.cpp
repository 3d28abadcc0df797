#include "playback/NalUnitAssembler.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "wire/WireMessages.h"

namespace {

constexpr size_t kStartCodeBytes = 3;
constexpr size_t kLookbehindBytes = 2;
constexpr size_t kNotFound = static_cast<size_t>(-1);

// The position of the first 00 00 01 at or after from, or kNotFound.
size_t FindStartCode(const std::vector<uint8_t>& bytes, size_t from) {
  const size_t size = bytes.size();
  const uint8_t* data = bytes.data();
  size_t i = from;
  while (i + kStartCodeBytes <= size) {
    const void* one = std::memchr(data + i + 2, 0x01, size - i - 2);
    if (one == nullptr) {
      return kNotFound;
    }
    const size_t at = static_cast<size_t>(static_cast<const uint8_t*>(one) - data);
    if (data[at - 1] == 0 && data[at - 2] == 0) {
      return at - 2;
    }
    i = at - 1;
  }
  return kNotFound;
}

bool AllZero(const std::vector<uint8_t>& bytes, size_t begin, size_t end) {
  for (size_t i = begin; i < end; ++i) {
    if (bytes[i] != 0) {
      return false;
    }
  }
  return true;
}

// True when the chunk begins with a start code: at least two zero bytes, then a one.
bool BeginsWithStartCode(const uint8_t* bytes, int32_t length) {
  int32_t zeros = 0;
  while (zeros < length && bytes[zeros] == 0) {
    ++zeros;
  }
  return zeros >= 2 && zeros < length && bytes[zeros] == 1;
}

}  // namespace

NalUnitAssembler::NalUnitAssembler(size_t maxNalUnitBytes, Holding holding)
    : m_maxNalUnitBytes(maxNalUnitBytes), m_holding(holding) {
  AddCutLength(wire::kMaxElementValueBytes);
}

void NalUnitAssembler::PushChunk(const uint8_t* bytes, int32_t length, const NalUnitSink& sink, int32_t begin) {
  if (length <= 0) {
    return;
  }
  assert(begin == 0 || (m_chunksInStream == 0 && m_work.empty()));
  begin = std::clamp(begin, 0, length);
  if (m_chunksInStream > 0) {
    LearnBoundary(BeginsWithStartCode(bytes, length));
  }
  ++m_chunksInStream;
  m_lastChunkLength = length;

  const size_t base = m_work.size();
  m_work.insert(m_work.end(), bytes + begin, bytes + length);
  // Start codes that lie wholly inside what was kept were found with the previous chunk.
  size_t scan = base >= kLookbehindBytes ? base - kLookbehindBytes : 0;
  if (m_state == State::kHolding && scan == 0) {
    scan = 1;  // the held unit's own start code
  }
  State state = m_state;
  size_t unitBegin = 0;
  for (size_t at = FindStartCode(m_work, scan); at != kNotFound; at = FindStartCode(m_work, scan)) {
    if (state == State::kHolding) {
      Emit(unitBegin, at, sink);
    } else if (state == State::kFed && !AllZero(m_work, base, at)) {
      // The unit handed on at the end of the previous chunk went on in this one: it went out
      // short. What follows of it is dropped. (Zero bytes alone are the leading zero of a 4-byte
      // start code.)
      ++m_mispredictions;
    }
    state = State::kHolding;
    unitBegin = at;
    scan = at + kStartCodeBytes;
  }

  if (state != State::kHolding) {
    if (state == State::kFed) {
      ++m_mispredictions;
    }
    m_state = State::kDiscarding;
    KeepLookbehind();
    return;
  }
  if (m_work.size() - unitBegin > m_maxNalUnitBytes) {
    m_state = State::kDiscarding;
    KeepLookbehind();
    return;
  }
  if (MustHold(length, unitBegin)) {
    ++m_heldChunks;
    m_state = State::kHolding;
    KeepFrom(unitBegin);
  } else {
    Emit(unitBegin, m_work.size(), sink);
    m_state = State::kFed;
    KeepLookbehind();
  }
}

void NalUnitAssembler::Flush(const NalUnitSink& sink) {
  // A unit held because its chunk was cut goes on in a chunk that never came: it is dropped.
  if (m_state == State::kHolding && !IsCutLength(m_lastChunkLength)) {
    Emit(0, m_work.size(), sink);
  }
  StartStream();
}

void NalUnitAssembler::StartStream() {
  m_work.clear();
  m_state = State::kDiscarding;
  m_chunksInStream = 0;
  m_lastChunkLength = 0;
}

void NalUnitAssembler::StartConnection() {
  StartStream();
  m_trustedStreak = 0;
}

void NalUnitAssembler::Forget() {
  StartConnection();
  m_cutLengths.clear();
  m_cutOrder.clear();
  AddCutLength(wire::kMaxElementValueBytes);
}

void NalUnitAssembler::LearnBoundary(bool nextBeginsWithStartCode) {
  if (IsCutLength(m_lastChunkLength)) {
    return;  // held anyway, whichever way it went
  }
  if (nextBeginsWithStartCode) {
    if (m_trustedStreak < kTrustedBoundaries) {
      ++m_trustedStreak;
    }
  } else {
    AddCutLength(m_lastChunkLength);
    m_trustedStreak = 0;
  }
}

void NalUnitAssembler::AddCutLength(int32_t length) {
  if (!m_cutLengths.insert(length).second) {
    return;
  }
  m_cutOrder.push_back(length);
  // A server that cuts at ever new lengths must not make the set grow without end; the element
  // limit is never forgotten.
  while (m_cutOrder.size() > kMaxCutLengths) {
    const int32_t oldest = m_cutOrder.front();
    m_cutOrder.pop_front();
    if (oldest == wire::kMaxElementValueBytes) {
      m_cutOrder.push_back(oldest);
    } else {
      m_cutLengths.erase(oldest);
    }
  }
}

bool NalUnitAssembler::MustHold(int32_t chunkLength, size_t unitBegin) {
  if (m_holding == Holding::kAlways || IsCutLength(chunkLength)) {
    return true;
  }
  if (m_trustedStreak >= kTrustedBoundaries) {
    return false;
  }
  if (!m_wholeUnitTest) {
    return true;
  }
  // Asked about the unit as the sink would get it.
  size_t end = m_work.size();
  while (end > unitBegin + kStartCodeBytes && m_work[end - 1] == 0) {
    --end;
  }
  return end <= unitBegin + kStartCodeBytes || !m_wholeUnitTest(m_work.data() + unitBegin, end - unitBegin);
}

void NalUnitAssembler::Emit(size_t begin, size_t end, const NalUnitSink& sink) {
  while (end > begin + kStartCodeBytes && m_work[end - 1] == 0) {
    --end;
  }
  if (end > begin + kStartCodeBytes) {
    sink(m_work.data() + begin, end - begin);
  }
}

void NalUnitAssembler::KeepFrom(size_t begin) {
  if (begin > 0) {
    m_work.erase(m_work.begin(), m_work.begin() + static_cast<std::ptrdiff_t>(begin));
  }
}

void NalUnitAssembler::KeepLookbehind() {
  if (m_work.size() > kLookbehindBytes) {
    KeepFrom(m_work.size() - kLookbehindBytes);
  }
}
