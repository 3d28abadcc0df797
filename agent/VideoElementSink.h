// Where the agent client puts the stream elements it receives, as they arrive: the frame queue
// (playback/FrameQueue.h) in the system, a fake in tests. The agent client reads each element's
// value and hands on what it holds; a value cut short by the end of its packet is not handed on.
//
// Every call comes from the network thread of the agent client that holds the sink.
#pragma once

#include <cstdint>

#include "wire/WireMessages.h"

class VideoElementSink {
 public:
  virtual ~VideoElementSink() = default;
  // StreamValues (97, 98).
  virtual void PutStreamValues(const wire::StreamValues& values) = 0;
  // FrameValues (99).
  virtual void PutFrameValues(const wire::FrameValues& values) = 0;
  // The whole value of a VideoStart (wire::kMarkVideoStart) or VideoNext (wire::kMarkVideoNext),
  // valid during the call, as one chunk. Returns whether the chunk was stored.
  virtual bool PutChunk(const uint8_t* bytes, int32_t length, uint8_t mark) = 0;
  // SystemPacket (200): the stream description.
  virtual void PutSystemPacket(const wire::SystemPacketFields& description) = 0;
};
