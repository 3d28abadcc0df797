// SDL for the playback tests: the dummy video driver (no display needed; 32 bits per pixel, as
// the display picks for that driver), and reading a saved bitmap back.
#pragma once

#include <cstdint>
#include <string>

// Sets SDL_VIDEODRIVER=dummy unless it is set so already. Call before anything starts SDL video.
void UseSdlDummyDriver();

struct BitmapSummary {
  bool loaded = false;
  int width = 0;
  int height = 0;
  double meanBrightness = 0;  // 0 to 255 over all pixels and colours
  int distinctColours = 0;    // of a coarse sample, capped at 64
};
BitmapSummary ReadBitmap(const std::string& path);
