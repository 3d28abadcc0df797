/*
 * Access units pass through up to two buffers on their way to the caller's list. Add cuts a unit,
 * or a run of merged units, into chunks, and these gather in m_packet until it has enough elements
 * or the next one would pass the framing limit. A tail can stay in either buffer until Flush sends
 * it or StartStream discards it.
 */
#include "tools/agent-sim/VideoPacketizer.h"

#include <algorithm>

#include "wire/WireMessages.h"

namespace agentsim {

namespace {

constexpr int32_t kSequenceBytes = 4;

}  // namespace

VideoPacketizer::VideoPacketizer(Chunking chunking, int elementsPerPacket)
    : m_chunking(chunking), m_elementsPerPacket(std::max(1, elementsPerPacket)) {}

void VideoPacketizer::StartStream() {
  m_nextIsStart = true;
  m_mergeBuffer.clear();
  m_mergedUnits = 0;
  m_packet.clear();
  m_packetBytes = 0;
}

void VideoPacketizer::Add(const AccessUnit& unit, std::vector<ElementList>* packets) {
  ++m_unitsAdded;
  switch (m_chunking.mode) {
    case Chunking::Mode::kWhole:
      EmitChunks(unit.bytes.data(), unit.bytes.size(), wire::kMaxElementValueBytes, m_unitsAdded, packets);
      break;
    case Chunking::Mode::kSplit:
      // The lower bound matters as well: a piece size of 0 would keep the loop in EmitChunks from
      // advancing.
      EmitChunks(unit.bytes.data(), unit.bytes.size(), std::clamp(m_chunking.value, 1, wire::kMaxElementValueBytes),
                 m_unitsAdded, packets);
      break;
    case Chunking::Mode::kMerge:
      m_mergeBuffer.insert(m_mergeBuffer.end(), unit.bytes.begin(), unit.bytes.end());
      // With merge=3, units 1 and 2 are only gathered; unit 3 sends all three, and the last chunk
      // carries unitsCompleted 3.
      if (++m_mergedUnits >= std::max(1, m_chunking.value)) {
        EmitChunks(m_mergeBuffer.data(), m_mergeBuffer.size(), wire::kMaxElementValueBytes, m_unitsAdded, packets);
        m_mergeBuffer.clear();
        m_mergedUnits = 0;
      }
      break;
  }
}

void VideoPacketizer::Flush(std::vector<ElementList>* packets) {
  if (!m_mergeBuffer.empty()) {
    // An incomplete merge goes out before FlushPacket, because its chunks land in m_packet and
    // have to leave with it.
    EmitChunks(m_mergeBuffer.data(), m_mergeBuffer.size(), wire::kMaxElementValueBytes, m_unitsAdded, packets);
    m_mergeBuffer.clear();
    m_mergedUnits = 0;
  }
  FlushPacket(packets);
}

void VideoPacketizer::EmitChunks(const uint8_t* bytes, size_t n, int pieceBytes, uint64_t completes,
                                 std::vector<ElementList>* packets) {
  for (size_t offset = 0; offset < n; offset += static_cast<size_t>(pieceBytes)) {
    const size_t piece = std::min(n - offset, static_cast<size_t>(pieceBytes));
    // 150000 bytes in pieces of 65535 give 65535, 65535 and 18930; only the third reaches n and
    // carries the unit number, the others carry 0.
    AddChunk(bytes + offset, piece, offset + piece == n ? completes : 0, packets);
  }
}

void VideoPacketizer::AddChunk(const uint8_t* bytes, size_t n, uint64_t completes, std::vector<ElementList>* packets) {
  const int32_t elementBytes = wire::kElementHeaderBytes + static_cast<int32_t>(n);
  if (!m_packet.empty() && m_packetBytes + elementBytes > static_cast<int32_t>(wire::kMaxPacketBodyBytes)) {
    FlushPacket(packets);
  }
  Element element;
  element.type = m_nextIsStart ? wire::kVideoStart : wire::kVideoNext;
  element.value.assign(bytes, bytes + n);
  element.unitsCompleted = completes;
  m_nextIsStart = false;
  if (m_packet.empty()) {
    m_packetBytes = kSequenceBytes;
  }
  m_packet.push_back(std::move(element));
  m_packetBytes += elementBytes;
  if (static_cast<int>(m_packet.size()) >= m_elementsPerPacket) {
    FlushPacket(packets);
  }
}

void VideoPacketizer::FlushPacket(std::vector<ElementList>* packets) {
  if (m_packet.empty()) {
    return;
  }
  packets->push_back(std::move(m_packet));
  // A moved-from vector has no guaranteed content, so it is emptied explicitly before the next
  // packet gathers in it.
  m_packet.clear();
  m_packetBytes = 0;
}

}  // namespace agentsim
