// corvina-probe --framemd5: decodes the stream with the player's own decoding path (H264Decoder,
// its NAL unit assembler included) and prints one line per picture in the form of ffmpeg's
// framemd5 data lines, so that `ffmpeg -i stream.264 -f framemd5 -` can be compared with it:
//
//   0,          0,          0,        1,   152064, 0123456789abcdef0123456789abcdef
//
// As in the player, chunks before the first stream description are dropped, and a description of
// a new picture size drains the decoder (its held-back pictures are printed) and makes a new one.
// At the end of the run the decoder is drained, so the pictures it holds for reordering are
// printed too. Called on the probe's thread of Run.
#pragma once

#include <cstdint>
#include <cstdio>

#include "playback/H264Decoder.h"
#include "tools/probe/ProbeSession.h"

class ProbeFrameMd5 final : public ProbeStreamObserver {
 public:
  // out: where the lines go, one fputs each.
  explicit ProbeFrameMd5(FILE* out);

  void OnStreamDescription(const wire::SystemPacketFields& description) override;
  void OnChunk(const uint8_t* bytes, int32_t length, uint32_t tag) override;
  void OnEnd() override;

  int64_t Pictures() const { return m_pictures; }

 private:
  void Print(const DecodedPicture& picture);

  FILE* const m_out;
  H264Decoder m_decoder;
  H264Decoder::PictureSink m_sink;
  uint16_t m_width = 0;
  uint16_t m_height = 0;
  int64_t m_pictures = 0;
};
