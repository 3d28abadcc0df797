// The grid of several cameras in the video area, as formulas: where each tile sits, which layout
// follows which, and which channel each tile shows. Qt-free, so that the formulas are checked on
// their own; the main window's grid (TileGrid) and the players' displays use them.
//
// A layout is the side n of an n x n grid: 1 (one picture, the window as it always was), 2, 3 or 4.
// Tiles are numbered in row-major order from 0: tile k sits at row k / n and column k % n. Column c
// spans [c * W / n, (c + 1) * W / n) of the area's width W, row r spans [r * H / n, (r + 1) * H / n)
// of its height H, so the tiles cover the area without a gap or an overlap whatever its size.
#pragma once

#include <cstdint>
#include <vector>

struct TileRect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t width = 0;
  int32_t height = 0;

  bool Contains(int32_t x, int32_t y) const { return x >= left && x < left + width && y >= top && y < top + height; }
  bool operator==(const TileRect&) const = default;
};

inline constexpr int kMinGridSide = 1;
inline constexpr int kMaxGridSide = 4;

// A stored or asked-for side taken as a layout: 1 to 4 as they stand, anything else 1.
int ValidGridSide(int64_t side);
// The layout after side: 1, 2, 3, 4, then 1 again (anything else gives 2, the one after 1).
int NextGridSide(int side);
// The side * side rectangles of the tiles, relative to the area, in row-major order. None for a
// side outside 1 to 4 or an area without size.
std::vector<TileRect> ComputeTileRects(int side, int32_t areaWidth, int32_t areaHeight);
// The tile under the point (relative to the area), or -1 outside every tile.
int TileAt(int side, int32_t areaWidth, int32_t areaHeight, int32_t x, int32_t y);
// The channel list's index (from 0) shown by tile k when the list's selection is firstIndex (from
// 0; -1, none, taken as 0) and the server has channelCount channels: firstIndex + k, wrapping
// around the server's channels, so that tile 0 shows the list's channel and no channel is shown
// twice. -1 for a dark tile: k at or beyond the channel count (or no channels at all).
int TileChannelIndex(int firstIndex, int k, int channelCount);
