// The synthetic camera picture of one channel: a moving pattern that the PTZ state shifts, scales,
// brightens and sharpens, the channel number, a running clock, the frame number, and the
// machine-readable frame counter band at the top (see ReadFrameCounter in AgentSim.h) and, when
// asked for, the machine-readable channel band at the bottom (see ReadChannelBand).
//
// Not thread-safe: one picture belongs to its channel's encoder thread.
#pragma once

#include <cstdint>
#include <vector>

namespace agentsim {

// Where the synthetic camera points. Pan and tilt are in pixels of pattern shift, zoom scales the
// pattern (1.0 = as drawn), focus sets the stripe sharpness, iris the brightness. Each has a valid
// range; CameraState::Step keeps them inside it.
struct CameraState {
  double pan = 0.0;
  double tilt = 0.0;
  double zoom = 1.0;   // 0.25 to 4
  double focus = 0.5;  // 0 to 1
  double iris = 0.5;   // 0 to 1

  // The movement that a PTZ command starts (0 stops every movement). Unknown commands stop too.
  int command = 0;

  // Moves the camera by one frame of the current movement, at the given frame rate.
  void Step(int fps);
};

// True for the commands that move the camera (5 to 14); every other command stops it.
bool IsMovementCommand(int command);
// What a PTZ command does, for the event lines: "stop", "pan left", ... or "unknown".
const char* PtzCommandName(int command);

// A planar YUV 4:2:0 picture.
class TestPicture {
 public:
  // channelBand: the bottom eighth carries the channel band (Options::channelBand).
  TestPicture(int width, int height, bool channelBand = false);

  // Draws frame `counter` of a channel: counter band, pattern under the camera state, channel
  // number (shown counting from 1), the wall clock as HH:MM:SS.mmm (local time), the counter and,
  // when the picture has one, the channel band.
  void Draw(int channel, int64_t counter, const CameraState& camera);

  int Width() const { return m_width; }
  int Height() const { return m_height; }
  uint8_t* Plane(int i) { return m_planes[i].data(); }
  const uint8_t* Plane(int i) const { return m_planes[i].data(); }
  int Stride(int i) const { return i == 0 ? m_width : m_width / 2; }

  // The counter band alone, written into a luma plane (for tests of the reader as well).
  static void DrawCounterBand(uint8_t* y, int width, int height, int stride, uint32_t counter);
  // The channel band alone (channelNumber counted from 1, its low 8 bits), into a luma plane.
  static void DrawChannelBand(uint8_t* y, int width, int height, int stride, int channelNumber);

 private:
  void DrawText(const char* text, int x, int y, int scale);

  int m_width;
  int m_height;
  bool m_channelBand;
  std::vector<uint8_t> m_planes[3];
};

}  // namespace agentsim
