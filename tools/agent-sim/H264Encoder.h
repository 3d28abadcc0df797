// libx264 through libavcodec, set up for live streaming: ultrafast, zero latency, one slice per
// picture, no B pictures, an IDR every `gop` pictures or on request, SPS and PPS repeated before
// every IDR (no global header), so that every IDR access unit can start a stream on its own.
//
// Not thread-safe: an encoder belongs to one channel thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "tools/agent-sim/AccessUnit.h"

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

namespace agentsim {

class H264Encoder {
 public:
  H264Encoder();
  ~H264Encoder();
  H264Encoder(const H264Encoder&) = delete;
  H264Encoder& operator=(const H264Encoder&) = delete;

  // bitRate in bits per second. False with a message when libavcodec refuses.
  bool Open(int width, int height, int fps, int64_t bitRate, int gop, std::string* error);

  // Encodes one YUV 4:2:0 picture. forceIdr makes it an IDR picture. Returns the access unit, or
  // null when the encoder gave none (it never holds pictures back in this set-up, so null means an
  // encoder failure).
  AccessUnitPtr Encode(const uint8_t* const planes[3], const int strides[3], int64_t counter, bool forceIdr);

 private:
  struct ContextDeleter {
    void operator()(AVCodecContext* c) const;
  };
  struct FrameDeleter {
    void operator()(AVFrame* f) const;
  };
  struct PacketDeleter {
    void operator()(AVPacket* p) const;
  };

  std::unique_ptr<AVCodecContext, ContextDeleter> m_context;
  std::unique_ptr<AVFrame, FrameDeleter> m_frame;
  std::unique_ptr<AVPacket, PacketDeleter> m_packet;
  int m_width = 0;
  int m_height = 0;
};

}  // namespace agentsim
