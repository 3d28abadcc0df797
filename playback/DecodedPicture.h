// A picture as the decoder hands it out: borrowed planes, valid only during the call that receives
// it. Planar; format is the decoder's pixel format (an AVPixelFormat value, 0 = yuv420p), kept as
// a number so that no FFmpeg header is needed to pass a picture on. frame is the decoder's AVFrame
// that owns the planes (the display takes a reference to it to show the picture later), or none
// for a picture that does not come from the decoder.
#pragma once

#include <cstdint>

struct AVFrame;

struct DecodedPicture {
  const uint8_t* planes[4] = {};
  int pitches[4] = {};
  int32_t width = 0;
  int32_t height = 0;
  int32_t format = 0;
  // The shape of one pixel, as the stream declares it (0:0 when it declares none: square).
  int32_t sampleAspectNum = 0;
  int32_t sampleAspectDen = 0;
  const void* frame = nullptr;
};

// The picture of a decoded frame: its planes, pitches, size and format, and the frame itself as
// the owner of the planes. The planes are borrowed from the frame and valid as long as it holds
// them.
DecodedPicture PictureOfFrame(const AVFrame* frame);
