// Where the agent client puts the stream elements it receives, as they arrive: the frame queue
// (playback/FrameQueue.h) in the system, a fake in tests. The agent client reads nothing of these
// elements itself; the sink reads their values from the packet at the reader's position.
//
// Every call comes from the network thread of the agent client that holds the sink.
#pragma once

#include <cstdint>

#include "foundation/ByteBuffer.h"
#include "wire/WireMessages.h"

class VideoElementSink {
 public:
  virtual ~VideoElementSink() = default;
  // StreamValues (97, 98): reads the 8-byte value.
  virtual void PutStreamValues(ByteBuffer& packet) = 0;
  // FrameValues (99): reads the 12-byte value.
  virtual void PutFrameValues(ByteBuffer& packet) = 0;
  // VideoStart (mark 0) or VideoNext (mark 1): reads length bytes as one chunk. Returns whether the
  // chunk was stored; a value that runs past the end of the packet is dropped (false).
  virtual bool PutChunk(int32_t length, ByteBuffer& packet, uint8_t mark) = 0;
  // SystemPacket (200), value already read.
  virtual void PutSystemPacket(const uint8_t record[wire::kSystemPacketBytes]) = 0;
};
