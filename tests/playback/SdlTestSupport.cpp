/*
 * Points SDL at its in-memory video driver and measures a saved bitmap. The bitmap is converted to
 * one 32-bit layout first, so the figures don't depend on how the file stored its pixels.
 */
#include "tests/playback/SdlTestSupport.h"

#include <SDL.h>

#include <cstdlib>
#include <cstring>
#include <set>

void UseSdlDummyDriver() {
  const char* driver = std::getenv("SDL_VIDEODRIVER");
  if (driver == nullptr || std::strcmp(driver, "dummy") != 0) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
  }
}

// A file that can't be loaded or converted gives the default summary, with loaded false.
BitmapSummary ReadBitmap(const std::string& path) {
  BitmapSummary summary;
  SDL_Surface* loaded = SDL_LoadBMP(path.c_str());
  if (loaded == nullptr) {
    return summary;
  }
  SDL_PixelFormat format{};
  format.BitsPerPixel = 32;
  format.BytesPerPixel = 4;
  format.Rmask = 0x00FF0000;
  format.Gmask = 0x0000FF00;
  format.Bmask = 0x000000FF;
  format.Rshift = 16;
  format.Gshift = 8;
  format.Bshift = 0;
  SDL_Surface* surface = SDL_ConvertSurface(loaded, &format, SDL_SWSURFACE);
  SDL_FreeSurface(loaded);
  if (surface == nullptr) {
    return summary;
  }
  summary.loaded = true;
  summary.width = surface->w;
  summary.height = surface->h;
  double sum = 0;
  std::set<uint32_t> colours;
  SDL_LockSurface(surface);
  for (int y = 0; y < surface->h; ++y) {
    const uint32_t* row =
        reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(surface->pixels) + y * surface->pitch);
    for (int x = 0; x < surface->w; ++x) {
      const uint32_t pixel = row[x] & 0xFFFFFF;
      sum += ((pixel >> 16) & 0xFF) + ((pixel >> 8) & 0xFF) + (pixel & 0xFF);
      // Takes every eighth pixel of every eighth row and drops each channel's low four bits, so
      // 0x123456 counts as 0x103050 and slight shading adds few colours.
      if (colours.size() < 64 && x % 8 == 0 && y % 8 == 0) {
        colours.insert(pixel & 0xF0F0F0);
      }
    }
  }
  SDL_UnlockSurface(surface);
  SDL_FreeSurface(surface);
  // Three channels per pixel, so an all-white bitmap gives 255.
  summary.meanBrightness = sum / (3.0 * summary.width * summary.height);
  summary.distinctColours = static_cast<int>(colours.size());
  return summary;
}
