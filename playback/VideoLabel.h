// Labels on the picture: small bitmaps that the display blends into the video area after the
// picture was scaled, each in a layer of its own, at a corner or the centre of the area. The shell
// draws their text (VideoWindowHost::RenderLabel); the display never sees a font.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One label per layer; a layer's new label replaces its old one. Layers are blended in this order,
// a later one over an earlier one.
enum class LabelLayer : int {
  kFigures,    // the live figures of the stream, while they are on (the shell), under the others
  kSignal,     // the stale state's "no signal since ..." (VideoPlayer)
  kRecording,  // the red mark while the window records the stream (the shell)
  kCount,
};

enum class LabelPlace {
  kTopLeft,
  kTopRight,
  kBottomLeft,
  kBottomRight,
  kCentre,
};

// An RGBA bitmap, row by row, one 0xAARRGGBB value a pixel with straight (not premultiplied) alpha.
// Empty (0 x 0) when there is nothing to draw.
struct LabelBitmap {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint32_t> pixels;

  bool IsEmpty() const { return width <= 0 || height <= 0 || pixels.size() < static_cast<size_t>(width) * height; }
};

// What a label says: a text of the language in use by its number (platform/StringIds.h), with its
// %1, %2 ... replaced by the arguments in order.
struct LabelText {
  uint32_t stringId = 0;
  std::vector<std::u16string> arguments;
};
