// One received piece of the H.264 elementary stream on its way from the network thread to the
// decoding thread: the value of one VideoStart or VideoNext element, byte for byte.
#pragma once

#include <cstdint>
#include <memory>

struct VideoChunk {
  // The element's value, unchanged; owns exactly length bytes (none when length is 0).
  std::unique_ptr<uint8_t[]> bytes;
  // 0 to wire::kMaxElementValueBytes, the element's value length.
  int32_t length = 0;
  // The third FrameValues value in force when the chunk was stored (0 before any FrameValues).
  uint32_t tag = 0;
  // When the chunk arrived: the steady clock in nanoseconds (SteadyNowNs) as the queue took it.
  int64_t arrivalNs = 0;
};
