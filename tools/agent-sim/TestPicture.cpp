#include "tools/agent-sim/TestPicture.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "tools/agent-sim/AgentSim.h"

namespace agentsim {

namespace {

// Black and white lie at the ends of limited-range luma; ReadFrameCounter's thresholds of 80 and
// 170 sit between them.
constexpr uint8_t kBlack = 16;
constexpr uint8_t kWhite = 235;
constexpr uint8_t kNeutralChroma = 128;

constexpr int kGlyphWidth = 5;
constexpr int kGlyphHeight = 7;

// Pattern period in pixels at zoom 1.
constexpr double kPatternPeriod = 48.0;
// Movement per second of each axis while its command is held.
constexpr double kPanPixelsPerSecond = 64.0;
constexpr double kZoomFactorPerSecond = 1.5;
constexpr double kFocusPerSecond = 0.8;
constexpr double kIrisPerSecond = 0.8;

struct Glyph {
  char c;
  uint8_t rows[kGlyphHeight];  // bit 4 is the leftmost column
};

constexpr Glyph kGlyphs[] = {
    {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}}, {'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}}, {'3', {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}},
    {'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}}, {'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}},
    {'6', {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}}, {'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
    {'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}}, {'9', {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}},
    {':', {0x00, 0x0C, 0x0C, 0x00, 0x0C, 0x0C, 0x00}}, {'.', {0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x0C}},
    {'C', {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E}}, {'H', {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {'F', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10}}, {' ', {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
};

const uint8_t* GlyphRows(char c) {
  for (const Glyph& g : kGlyphs) {
    if (g.c == c) {
      return g.rows;
    }
  }
  // An unlisted character falls back to the last table entry, so the space must stay last. A minus
  // sign, for example, comes out blank.
  return kGlyphs[sizeof kGlyphs / sizeof kGlyphs[0] - 1].rows;
}

// Fills columns x0 to x1 - 1 of rows y0 to y1 - 1. Nothing is clipped here: callers keep the
// rectangle inside the plane and x1 at or above x0, since a negative width would become a huge
// size_t.
void FillRect(uint8_t* plane, int stride, int x0, int y0, int x1, int y1, uint8_t value) {
  for (int y = y0; y < y1; ++y) {
    std::memset(plane + static_cast<size_t>(y) * stride + x0, value, static_cast<size_t>(x1 - x0));
  }
}

// Height 480 gives a band of 60 rows. The minimum of 1 keeps a band even on pictures under 8 rows,
// which ReadFrameCounter refuses.
int BandHeight(int height) {
  return std::max(1, height / 8);
}

// Fills the 16 blocks of a band (rows row0 to row1) across the full width, white where bits[b].
void DrawBlocks(uint8_t* y, int width, int stride, int row0, int row1, const bool (&bits)[kCounterBlocks]) {
  for (int b = 0; b < kCounterBlocks; ++b) {
    const int x0 = b * width / kCounterBlocks;
    const int x1 = (b + 1) * width / kCounterBlocks;
    FillRect(y, stride, x0, row0, x1, row1, bits[b] ? kWhite : kBlack);
  }
}

// Judges the 16 blocks of a band (rows row0 to row1) by the mean of the middle half of each block
// in both directions. False when a block is neither clearly black nor clearly white.
bool ReadBlocks(const uint8_t* y, int width, int stride, int row0, int row1, bool (&bits)[kCounterBlocks]) {
  const int band = row1 - row0;
  const int r0 = row0 + band / 4;
  const int r1 = std::max(r0 + 1, row1 - band / 4);
  for (int b = 0; b < kCounterBlocks; ++b) {
    const int x0 = b * width / kCounterBlocks;
    const int x1 = (b + 1) * width / kCounterBlocks;
    const int w = x1 - x0;
    const int c0 = x0 + w / 4;
    const int c1 = std::max(c0 + 1, x1 - w / 4);
    long sum = 0;
    long count = 0;
    for (int r = r0; r < r1; ++r) {
      const uint8_t* row = y + static_cast<size_t>(r) * stride;
      for (int c = c0; c < c1; ++c) {
        sum += row[c];
        ++count;
      }
    }
    const long mean = sum / count;
    if (mean < 80) {
      bits[b] = false;
    } else if (mean > 170) {
      bits[b] = true;
    } else {
      return false;
    }
  }
  return true;
}

// Whether the number of white blocks from `first` to the last block is even.
bool EvenParity(const bool (&bits)[kCounterBlocks], int first) {
  int ones = 0;
  for (int b = first; b < kCounterBlocks; ++b) {
    ones += bits[b] ? 1 : 0;
  }
  return ones % 2 == 0;
}

bool ReadableSize(const uint8_t* y, int width, int height, int stride) {
  return y != nullptr && width >= kCounterBlocks && height >= 8 && stride >= width;
}

}  // namespace

bool IsMovementCommand(int command) {
  return command >= 5 && command <= 14;
}

const char* PtzCommandName(int command) {
  switch (command) {
    case 0:
      return "stop";
    case 5:
      return "zoom out";
    case 6:
      return "zoom in";
    case 7:
      return "iris open";
    case 8:
      return "iris close";
    case 9:
      return "pan left";
    case 10:
      return "pan right";
    case 11:
      return "tilt up";
    case 12:
      return "tilt down";
    case 13:
      return "focus near";
    case 14:
      return "focus far";
    default:
      return "unknown";
  }
}

void CameraState::Step(int fps) {
  // Speeds are per second, so the frame rate sets the step: at 25 fps a pan moves 64 / 25 = 2.56
  // pixels a frame. A rate of 0 or less counts as 1, which avoids a division by zero.
  const double dt = 1.0 / std::max(1, fps);
  // clang-format off
  switch (command) {
    case 11: tilt -= kPanPixelsPerSecond * dt; break;  // tilt up
    case 12: tilt += kPanPixelsPerSecond * dt; break;  // tilt down
    case 9: pan -= kPanPixelsPerSecond * dt; break;    // pan left
    case 10: pan += kPanPixelsPerSecond * dt; break;   // pan right
    // Zoom changes by a factor, not a sum, so it looks equally fast at every level: 25 steps at 25
    // fps multiply it by 1.5 in total. Dividing by the same factor undoes a step.
    case 6: zoom *= std::pow(kZoomFactorPerSecond, dt); break;   // zoom in
    case 5: zoom /= std::pow(kZoomFactorPerSecond, dt); break;   // zoom out
    case 13: focus -= kFocusPerSecond * dt; break;     // focus near
    case 14: focus += kFocusPerSecond * dt; break;     // focus far
    case 7: iris += kIrisPerSecond * dt; break;        // iris open
    case 8: iris -= kIrisPerSecond * dt; break;        // iris close
    default: break;
  }
  // clang-format on
  zoom = std::clamp(zoom, 0.25, 4.0);
  focus = std::clamp(focus, 0.0, 1.0);
  iris = std::clamp(iris, 0.0, 1.0);
  // Pan and tilt wrap at a large multiple of every pattern period so the numbers stay small.
  pan = std::fmod(pan, 1.0e6);
  tilt = std::fmod(tilt, 1.0e6);
}

TestPicture::TestPicture(int width, int height, bool channelBand)
    : m_width(width), m_height(height), m_channelBand(channelBand) {
  m_planes[0].assign(static_cast<size_t>(width) * height, kBlack);
  m_planes[1].assign(static_cast<size_t>(width / 2) * (height / 2), kNeutralChroma);
  m_planes[2].assign(static_cast<size_t>(width / 2) * (height / 2), kNeutralChroma);
}

void TestPicture::DrawCounterBand(uint8_t* y, int width, int height, int stride, uint32_t counter) {
  const uint32_t value = counter % kCounterModulo;
  bool bits[kCounterBlocks] = {};
  bits[0] = true;
  bits[1] = false;
  int ones = 0;
  for (int i = 0; i < kCounterBits; ++i) {
    bits[2 + i] = ((value >> (kCounterBits - 1 - i)) & 1u) != 0;
    ones += bits[2 + i] ? 1 : 0;
  }
  bits[kCounterBlocks - 1] = (ones % 2) != 0;  // even parity over data and parity bit together
  DrawBlocks(y, width, stride, 0, BandHeight(height), bits);
}

void TestPicture::DrawChannelBand(uint8_t* y, int width, int height, int stride, int channelNumber) {
  const uint32_t value = static_cast<uint32_t>(channelNumber) & 0xFFu;
  bool bits[kCounterBlocks] = {};
  bits[0] = false;
  bits[1] = true;
  int ones = 0;
  for (int i = 0; i < kChannelBits; ++i) {
    bits[2 + i] = ((value >> (kChannelBits - 1 - i)) & 1u) != 0;
    ones += bits[2 + i] ? 1 : 0;
  }
  // Blocks 10 to 14 stay black.
  bits[kCounterBlocks - 1] = (ones % 2) != 0;
  DrawBlocks(y, width, stride, height - BandHeight(height), height, bits);
}

void TestPicture::DrawText(const char* text, int x, int y, int scale) {
  uint8_t* luma = m_planes[0].data();
  const int n = static_cast<int>(std::strlen(text));
  const int advance = (kGlyphWidth + 1) * scale;
  // A dark box behind the text keeps it readable on the pattern.
  const int bx0 = std::max(0, x - scale);
  const int by0 = std::max(0, y - scale);
  const int bx1 = std::min(m_width, x + n * advance);
  const int by1 = std::min(m_height, y + (kGlyphHeight + 1) * scale);
  // A box wholly outside the picture would give FillRect a negative width.
  if (bx1 <= bx0 || by1 <= by0) {
    return;
  }
  FillRect(luma, m_width, bx0, by0, bx1, by1, kBlack);
  for (int i = 0; i < n; ++i) {
    const uint8_t* rows = GlyphRows(text[i]);
    for (int gy = 0; gy < kGlyphHeight; ++gy) {
      for (int gx = 0; gx < kGlyphWidth; ++gx) {
        // Column 0 tests bit 4. The top row of '1' is 0x04, so only column 2 is lit.
        if ((rows[gy] & (0x10 >> gx)) == 0) {
          continue;
        }
        const int px = x + i * advance + gx * scale;
        const int py = y + gy * scale;
        // Glyph dots are cut at the right and bottom edges only, so x and y must not be negative.
        const int px1 = std::min(m_width, px + scale);
        const int py1 = std::min(m_height, py + scale);
        if (px < m_width && py < m_height) {
          FillRect(luma, m_width, px, py, px1, py1, kWhite);
        }
      }
    }
  }
}

void TestPicture::Draw(int channel, int64_t counter, const CameraState& camera) {
  uint8_t* luma = m_planes[0].data();
  const int band = BandHeight(m_height);

  // The pattern: a product of two sines, its period scaled by zoom, shifted by pan and tilt, its
  // edges hardened and its contrast raised by focus, its level set by the iris.
  const double period = kPatternPeriod * camera.zoom;
  std::vector<double> sx(static_cast<size_t>(m_width));
  std::vector<double> sy(static_cast<size_t>(m_height));
  for (int x = 0; x < m_width; ++x) {
    sx[static_cast<size_t>(x)] = std::sin(2.0 * M_PI * (x + camera.pan) / period);
  }
  for (int y = 0; y < m_height; ++y) {
    sy[static_cast<size_t>(y)] = std::sin(2.0 * M_PI * (y + camera.tilt) / period);
  }
  // Lookup of the shaped level by the product quantised to 512 steps over -1..1.
  constexpr int kSteps = 512;
  uint8_t shape[kSteps + 1];
  const double hardness = 0.5 + camera.focus * 8.0;
  const double mid = 40.0 + 150.0 * camera.iris;
  const double amplitude = (30.0 + 20.0 * camera.iris) * (0.3 + 0.7 * camera.focus);
  for (int i = 0; i <= kSteps; ++i) {
    const double s = 2.0 * i / kSteps - 1.0;
    const double v = std::tanh(hardness * s) / std::tanh(hardness);
    shape[i] = static_cast<uint8_t>(std::clamp(mid + amplitude * v, 20.0, 230.0));
  }
  for (int y = band; y < m_height; ++y) {
    uint8_t* row = luma + static_cast<size_t>(y) * m_width;
    const double fy = sy[static_cast<size_t>(y)];
    for (int x = 0; x < m_width; ++x) {
      const double s = sx[static_cast<size_t>(x)] * fy;
      row[x] = shape[static_cast<int>((s + 1.0) * 0.5 * kSteps + 0.5)];
    }
  }

  // Every channel has a tint of its own below the band; the band stays grey.
  const int cw = m_width / 2;
  const int ch = m_height / 2;
  const uint8_t u = static_cast<uint8_t>(128 + 48 * std::cos(channel * 2.1));
  const uint8_t v = static_cast<uint8_t>(128 + 48 * std::sin(channel * 2.1));
  const int chromaBand = (band + 1) / 2;
  FillRect(m_planes[1].data(), cw, 0, 0, cw, chromaBand, kNeutralChroma);
  FillRect(m_planes[2].data(), cw, 0, 0, cw, chromaBand, kNeutralChroma);
  // The channel band at the bottom, when drawn, stays grey as well.
  const int chromaEnd = m_channelBand ? std::max(chromaBand, ch - chromaBand) : ch;
  FillRect(m_planes[1].data(), cw, 0, chromaBand, cw, chromaEnd, u);
  FillRect(m_planes[2].data(), cw, 0, chromaBand, cw, chromaEnd, v);
  FillRect(m_planes[1].data(), cw, 0, chromaEnd, cw, ch, kNeutralChroma);
  FillRect(m_planes[2].data(), cw, 0, chromaEnd, cw, ch, kNeutralChroma);

  DrawCounterBand(luma, m_width, m_height, m_width, static_cast<uint32_t>(counter % kCounterModulo));
  // The bars below sit just above the channel band when there is one.
  const int bottom = m_channelBand ? m_height - band : m_height;

  // Texts: channel, clock, frame number.
  const int scale = std::max(1, m_height / 96);
  const int lineHeight = (kGlyphHeight + 3) * scale;
  const int x = 2 * scale + 1;
  int y = band + 2 * scale;
  char text[48];
  std::snprintf(text, sizeof text, "CH %d", channel + 1);
  DrawText(text, x, y, scale);
  y += lineHeight;
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  const int millis =
      static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
  std::tm local{};
  localtime_r(&seconds, &local);
  std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03d", local.tm_hour, local.tm_min, local.tm_sec, millis);
  DrawText(text, x, y, scale);
  y += lineHeight;
  std::snprintf(text, sizeof text, "F %lld", static_cast<long long>(counter));
  DrawText(text, x, y, scale);

  // Five bars along the bottom show zoom, focus and iris and where pan and tilt point.
  const int barHeight = std::max(2, m_height / 48);
  const int barGap = std::max(1, barHeight / 2);
  const double levels[5] = {
      0.5 + 0.5 * std::sin(camera.pan / 200.0),
      0.5 + 0.5 * std::sin(camera.tilt / 200.0),
      (std::log(camera.zoom) / std::log(4.0) + 1.0) / 2.0,
      camera.focus,
      camera.iris,
  };
  for (int i = 0; i < 5; ++i) {
    const int y1 = bottom - barGap - i * (barHeight + barGap);
    const int y0 = y1 - barHeight;
    if (y0 <= band) {
      break;
    }
    const int length = static_cast<int>(std::clamp(levels[i], 0.0, 1.0) * (m_width / 3));
    FillRect(luma, m_width, x, y0, x + m_width / 3, y1, kBlack);
    FillRect(luma, m_width, x, y0, x + length, y1, kWhite);
  }

  // The channel band goes last: on a small picture the texts reach down into it.
  if (m_channelBand) {
    DrawChannelBand(luma, m_width, m_height, m_width, channel + 1);
  }
}

int ReadFrameCounter(const uint8_t* y, int width, int height, int stride) {
  if (!ReadableSize(y, width, height, stride)) {
    return -1;
  }
  bool bits[kCounterBlocks];
  if (!ReadBlocks(y, width, stride, 0, BandHeight(height), bits) || !bits[0] || bits[1] || !EvenParity(bits, 2)) {
    return -1;
  }
  int value = 0;
  for (int i = 0; i < kCounterBits; ++i) {
    value = (value << 1) | (bits[2 + i] ? 1 : 0);
  }
  return value;
}

int ReadChannelBand(const uint8_t* y, int width, int height, int stride) {
  if (!ReadableSize(y, width, height, stride)) {
    return -1;
  }
  bool bits[kCounterBlocks];
  if (!ReadBlocks(y, width, stride, height - BandHeight(height), height, bits) || bits[0] || !bits[1] ||
      !EvenParity(bits, 2)) {
    return -1;
  }
  for (int b = 2 + kChannelBits; b < kCounterBlocks - 1; ++b) {
    if (bits[b]) {
      return -1;
    }
  }
  int value = 0;
  for (int i = 0; i < kChannelBits; ++i) {
    value = (value << 1) | (bits[2 + i] ? 1 : 0);
  }
  return value;
}

}  // namespace agentsim
