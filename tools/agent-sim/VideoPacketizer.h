// Turns the access units of one session's stream into packets of VideoStart and VideoNext
// elements, as Options::chunking and Options::elementsPerPacket say:
//
//   whole    one access unit per chunk, cut into 65535-byte pieces when it is larger
//   split=N  every access unit cut into pieces of N bytes (N at most 65535)
//   merge=N  N access units per chunk, cut into 65535-byte pieces when larger
//
// The first chunk of a stream is a VideoStart, every later one a VideoNext. Chunks are gathered
// into packets of elementsPerPacket elements; a packet never passes the framing limit
// (wire::kMaxPacketBodyBytes), so it is sent with fewer elements when the next would not fit.
//
// Not thread-safe: a packetizer belongs to its session's writer thread.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/agent-sim/AccessUnit.h"
#include "tools/agent-sim/AgentSim.h"

namespace agentsim {

struct Element {
  uint16_t type = 0;
  std::vector<uint8_t> value;
  // Video elements: when this element holds the last byte of access units, the number of units
  // added to the packetizer up to the last of them (VideoPacketizer::UnitsAdded then); else 0.
  uint64_t unitsCompleted = 0;
};
using ElementList = std::vector<Element>;

class VideoPacketizer {
 public:
  VideoPacketizer(Chunking chunking, int elementsPerPacket);

  // Begins a new stream: the next chunk is a VideoStart. Whatever is pending is dropped.
  void StartStream();
  // Adds the next access unit of the stream and appends every packet that is complete to *packets.
  void Add(const AccessUnit& unit, std::vector<ElementList>* packets);
  // Appends what is pending (access units gathered for a merge, chunks gathered for a packet) as
  // packets to *packets. The stream goes on: the next chunk is still a VideoNext.
  void Flush(std::vector<ElementList>* packets);

  bool HasPending() const { return !m_mergeBuffer.empty() || !m_packet.empty(); }
  // Access units added since construction (StartStream does not reset it).
  uint64_t UnitsAdded() const { return m_unitsAdded; }

 private:
  // Cuts bytes that end access unit number `completes` into chunks.
  void EmitChunks(const uint8_t* bytes, size_t n, int pieceBytes, uint64_t completes,
                  std::vector<ElementList>* packets);
  void AddChunk(const uint8_t* bytes, size_t n, uint64_t completes, std::vector<ElementList>* packets);
  void FlushPacket(std::vector<ElementList>* packets);

  const Chunking m_chunking;
  const int m_elementsPerPacket;
  bool m_nextIsStart = true;
  std::vector<uint8_t> m_mergeBuffer;
  int m_mergedUnits = 0;
  uint64_t m_unitsAdded = 0;
  ElementList m_packet;
  int32_t m_packetBytes = 0;  // sequence number and elements of m_packet
};

}  // namespace agentsim
