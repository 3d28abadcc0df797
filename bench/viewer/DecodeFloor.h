// The floor of the glass-to-glass time: what one picture of the live stream costs the viewer's own
// work, measured in the benchmark's process in the same run. The stream is read from agent-sim's
// raw port (an IDR on, the same encoder and settings as the viewer's), decoded by the player's own
// H264Decoder (one thread, one NAL unit per packet) and each picture scaled into the video area's
// size as the display does (YUV 4:2:0, VideoDisplay::ConversionFilter's filter: area averaging
// where the picture is shrunk). Beside it, the same with bicubic, and every filter on the same
// pictures: their cost and their luma PSNR against bicubic.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bench/viewer/BenchSupport.h"

struct ScalerFigure {
  std::string filter;
  Spread scaleMs;
  double psnrDb = 0;  // luma, against bicubic over every picture; 0 for bicubic itself
};

struct DecodeFloor {
  Spread decodeMs;                    // one picture's decode
  std::string scaleFilter;            // the display's filter
  Spread scaleMs;                     // its scale into the area with it
  Spread decodeAndScaleMs;            // both, picture by picture
  Spread decodeAndBicubicMs;          // the decode and a bicubic scale, picture by picture
  std::vector<ScalerFigure> filters;  // bicubic first
  size_t pictures = 0;
  std::string problem;  // empty when measured
};

// Reads `seconds` of the raw stream on 127.0.0.1:rawPort and measures it (see above) for an area
// of areaWidth x areaHeight.
DecodeFloor MeasureDecodeFloor(uint16_t rawPort, int seconds, int areaWidth, int areaHeight);
