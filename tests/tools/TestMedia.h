// H.264 test streams made by the ffmpeg command line at test time.
#pragma once

#include <string>

// Writes an Annex B stream of ffmpeg's testsrc2 picture: `frames` frames of width x height at 25
// frames per second, an IDR every `gop` frames, no B pictures, through an optional ffmpeg video
// filter. False when ffmpeg failed.
bool MakeTestStream(const std::string& path, int width, int height, int frames, int gop,
                    const std::string& extraX264Params = std::string(),
                    const std::string& videoFilter = std::string());
