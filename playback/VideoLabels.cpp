#include "playback/VideoLabels.h"

#include <algorithm>
#include <cstddef>
#include <utility>

namespace {

// Rounds down to an even number, so that a label's chroma starts on a whole chroma sample.
int32_t Even(int32_t value) {
  return value - (value & 1);
}

uint8_t Clamp8(int value) {
  return static_cast<uint8_t>(std::clamp(value, 0, 255));
}

// Studio-range BT.601 in integers, as the overlay's pictures are.
uint8_t LumaOf(int r, int g, int b) {
  return Clamp8(((66 * r + 129 * g + 25 * b + 128) >> 8) + 16);
}
int BlueOf(int r, int g, int b) {
  return ((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128;
}
int RedOf(int r, int g, int b) {
  return ((112 * r - 94 * g - 18 * b + 128) >> 8) + 128;
}

uint8_t Mix(uint8_t over, uint8_t under, uint8_t alpha) {
  if (alpha == 255) {
    return over;
  }
  return static_cast<uint8_t>((over * alpha + under * (255 - alpha) + 127) / 255);
}

}  // namespace

VideoLabels::Converted VideoLabels::Convert(const LabelBitmap& bitmap) {
  Converted label;
  if (bitmap.IsEmpty()) {
    return label;
  }
  const int32_t w = bitmap.width;
  const int32_t h = bitmap.height;
  const int32_t cw = (w + 1) / 2;
  const int32_t ch = (h + 1) / 2;
  label.width = w;
  label.height = h;
  label.luma.resize(static_cast<size_t>(w) * h);
  label.lumaAlpha.resize(static_cast<size_t>(w) * h);
  label.blue.resize(static_cast<size_t>(cw) * ch);
  label.red.resize(static_cast<size_t>(cw) * ch);
  label.chromaAlpha.resize(static_cast<size_t>(cw) * ch);
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      const uint32_t p = bitmap.pixels[static_cast<size_t>(y) * w + x];
      const size_t at = static_cast<size_t>(y) * w + x;
      label.luma[at] = LumaOf((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
      label.lumaAlpha[at] = static_cast<uint8_t>(p >> 24);
    }
  }
  // Each chroma sample covers two by two pixels: its colour is their mean weighted by their alpha,
  // its coverage their mean alpha (a pixel beyond the bitmap's edge covers nothing).
  for (int32_t cy = 0; cy < ch; ++cy) {
    for (int32_t cx = 0; cx < cw; ++cx) {
      int alphaSum = 0;
      int blueSum = 0;
      int redSum = 0;
      for (int32_t dy = 0; dy < 2; ++dy) {
        for (int32_t dx = 0; dx < 2; ++dx) {
          const int32_t x = 2 * cx + dx;
          const int32_t y = 2 * cy + dy;
          if (x >= w || y >= h) {
            continue;
          }
          const uint32_t p = bitmap.pixels[static_cast<size_t>(y) * w + x];
          const int a = static_cast<int>(p >> 24);
          const int r = static_cast<int>((p >> 16) & 0xFF);
          const int g = static_cast<int>((p >> 8) & 0xFF);
          const int b = static_cast<int>(p & 0xFF);
          alphaSum += a;
          blueSum += a * BlueOf(r, g, b);
          redSum += a * RedOf(r, g, b);
        }
      }
      const size_t at = static_cast<size_t>(cy) * cw + cx;
      label.blue[at] = alphaSum > 0 ? Clamp8((blueSum + alphaSum / 2) / alphaSum) : 128;
      label.red[at] = alphaSum > 0 ? Clamp8((redSum + alphaSum / 2) / alphaSum) : 128;
      label.chromaAlpha[at] = static_cast<uint8_t>((alphaSum + 2) / 4);
    }
  }
  return label;
}

void VideoLabels::Set(LabelLayer layer, Converted label, LabelPlace place) {
  Layer& slot = m_layers[static_cast<size_t>(layer)];
  const bool had = !slot.label.IsEmpty();
  const bool has = !label.IsEmpty();
  slot.label = std::move(label);
  slot.place = place;
  m_count += (has ? 1 : 0) - (had ? 1 : 0);
}

void VideoLabels::Clear(LabelLayer layer) {
  Set(layer, Converted(), LabelPlace::kCentre);
}

bool VideoLabels::Has(LabelLayer layer) const {
  return !m_layers[static_cast<size_t>(layer)].label.IsEmpty();
}

void VideoLabels::PlaceIn(LabelPlace place, int32_t width, int32_t height, int32_t areaWidth, int32_t areaHeight,
                          int32_t* left, int32_t* top) {
  const int32_t right = areaWidth - kMarginPixels - width;
  const int32_t bottom = areaHeight - kMarginPixels - height;
  switch (place) {
    case LabelPlace::kTopLeft:
      *left = kMarginPixels;
      *top = kMarginPixels;
      break;
    case LabelPlace::kTopRight:
      *left = right;
      *top = kMarginPixels;
      break;
    case LabelPlace::kBottomLeft:
      *left = kMarginPixels;
      *top = bottom;
      break;
    case LabelPlace::kBottomRight:
      *left = right;
      *top = bottom;
      break;
    case LabelPlace::kCentre:
      *left = (areaWidth - width) / 2;
      *top = (areaHeight - height) / 2;
      break;
  }
  *left = Even(*left);
  *top = Even(*top);
}

void VideoLabels::BoxOf(LabelLayer layer, int32_t areaWidth, int32_t areaHeight, int32_t* left, int32_t* top,
                        int32_t* width, int32_t* height) const {
  const Layer& slot = m_layers[static_cast<size_t>(layer)];
  *width = slot.label.width;
  *height = slot.label.height;
  *left = 0;
  *top = 0;
  if (!slot.label.IsEmpty()) {
    PlaceIn(slot.place, slot.label.width, slot.label.height, areaWidth, areaHeight, left, top);
  }
}

void VideoLabels::Blend(uint8_t* const planes[3], const int pitches[3], int32_t width, int32_t height) const {
  if (m_count == 0) {
    return;
  }
  for (const Layer& layer : m_layers) {
    if (!layer.label.IsEmpty()) {
      BlendOne(layer, planes, pitches, width, height);
    }
  }
}

void VideoLabels::BlendOne(const Layer& layer, uint8_t* const planes[3], const int pitches[3], int32_t width,
                           int32_t height) {
  const Converted& label = layer.label;
  int32_t left = 0;
  int32_t top = 0;
  PlaceIn(layer.place, label.width, label.height, width, height, &left, &top);

  const int32_t x0 = std::max<int32_t>(0, -left);
  const int32_t x1 = std::min<int32_t>(label.width, width - left);
  const int32_t y0 = std::max<int32_t>(0, -top);
  const int32_t y1 = std::min<int32_t>(label.height, height - top);
  for (int32_t y = y0; y < y1; ++y) {
    uint8_t* row = planes[0] + static_cast<std::ptrdiff_t>(top + y) * pitches[0] + left;
    const uint8_t* luma = label.luma.data() + static_cast<size_t>(y) * label.width;
    const uint8_t* alpha = label.lumaAlpha.data() + static_cast<size_t>(y) * label.width;
    for (int32_t x = x0; x < x1; ++x) {
      if (alpha[x] != 0) {
        row[x] = Mix(luma[x], row[x], alpha[x]);
      }
    }
  }

  // The chroma planes hold width / 2 x height / 2 samples (an odd last column or row has none).
  const int32_t labelChromaWidth = (label.width + 1) / 2;
  const int32_t cleft = left / 2;
  const int32_t ctop = top / 2;
  const int32_t cx0 = std::max<int32_t>(0, -cleft);
  const int32_t cx1 = std::min<int32_t>(labelChromaWidth, width / 2 - cleft);
  const int32_t cy0 = std::max<int32_t>(0, -ctop);
  const int32_t cy1 = std::min<int32_t>((label.height + 1) / 2, height / 2 - ctop);
  for (int32_t cy = cy0; cy < cy1; ++cy) {
    uint8_t* blueRow = planes[1] + static_cast<std::ptrdiff_t>(ctop + cy) * pitches[1] + cleft;
    uint8_t* redRow = planes[2] + static_cast<std::ptrdiff_t>(ctop + cy) * pitches[2] + cleft;
    const size_t at = static_cast<size_t>(cy) * labelChromaWidth;
    for (int32_t cx = cx0; cx < cx1; ++cx) {
      const uint8_t alpha = label.chromaAlpha[at + cx];
      if (alpha != 0) {
        blueRow[cx] = Mix(label.blue[at + cx], blueRow[cx], alpha);
        redRow[cx] = Mix(label.red[at + cx], redRow[cx], alpha);
      }
    }
  }
}
