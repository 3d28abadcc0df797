// The PTZ pad: eleven tap cells in the pad rectangle of the bottom band. Ten steer the camera of the
// current channel while they are held; the eleventh saves a snapshot. The pad has no widget of its
// own: the main window passes its taps here, and the same hit test finds the exit corner of the
// banner.
//
//   cell:    0   1   2   3   4   5   6   7   8   9   10
//   code:   11  12   9  10   6   5  13  14   7   8   snapshot
//   string: 106 107 108 109 110 111 112 113 114 115  116
//
// Cell i covers x from L + i*w to L + (i + 1)*w and y from T to U, both bounds included; where two
// cells share an edge the left one wins. The exit corner (looked at only outside the cells) covers
// y from 2 to H/2 and x from X to W - 4, X = 11*W/12 on a large screen, else W - 35.
//
// The snapshot press shows its status text, saves, then shows where the file went, that nothing was
// saved as no picture was on screen, or that the file could not be written.
//
// Cell i of the ten camera cells steers the camera's movement i (CameraMotion::Movement); the
// camera's motion decides when the camera moves and stops: a press shows the cell's status text,
// sends a stop, then the cell's code; a release sends a stop when it lands on the band of the ten
// camera cells, and also whenever the held cell still moves the camera (no key took over since),
// wherever the release lands, as does losing the pointer while a cell is held: a camera is never
// left moving after the finger has gone. At most one stop per release.
//
// UI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "playback/SnapshotResult.h"
#include "ui/MainWindowLayout.h"

class CameraMotion;

class PtzPad {
 public:
  static constexpr int kCells = 11;
  static constexpr int kCameraCells = 10;
  static constexpr int kSnapshotCell = 10;

  enum class HitKind { kNothing, kCell, kExitCorner };
  struct Hit {
    HitKind kind = HitKind::kNothing;
    int cell = -1;
  };

  // What the pad does to the window and the player; its camera commands go through the motion.
  struct Actions {
    std::function<void(uint32_t stringId)> showStatus;  // blocking status text
    // The same, with the text's %1 replaced by argument.
    std::function<void(uint32_t stringId, const std::string& argument)> showStatusWith;
    std::function<SnapshotResult()> saveSnapshot;
    std::function<void()> exitQuestion;
    // Repaint the pad rectangle (the press outline goes with it).
    std::function<void()> repaintPad;
  };

  // Borrows the camera's motion, which outlives the pad.
  PtzPad(const MainWindowLayout& layout, CameraMotion& motion);
  // The window's new layout (the desktop window's resize): the cells and the exit corner move
  // with it.
  void SetLayout(const MainWindowLayout& layout);
  void SetActions(Actions actions) { m_actions = std::move(actions); }

  Hit HitTest(int32_t x, int32_t y) const;
  // The rectangle of a cell, as the press outline is drawn.
  LayoutRect CellRect(int cell) const;
  // True when the point lies on the band of the ten camera cells (both bounds included).
  bool InCameraBand(int32_t x, int32_t y) const;

  // The window's tap down and tap up, in client coordinates.
  void OnTapDown(int32_t x, int32_t y);
  void OnTapUp(int32_t x, int32_t y);
  // The window lost the pointer (it was deactivated or hidden) while a tap may be held.
  void OnPointerLost();
  // The snapshot cell's action, also for the window's snapshot key: its status text, the
  // snapshot, then what came of it.
  void PressSnapshot();

  // The cell whose press outline is shown, -1 when none.
  int PressedCell() const { return m_pressedCell; }

  int32_t Left() const { return m_left; }
  int32_t Top() const { return m_top; }
  int32_t Right() const { return m_right; }
  int32_t Bottom() const { return m_bottom; }
  int32_t CellWidth() const { return m_cellWidth; }
  const LayoutRect& ExitCorner() const { return m_exitCorner; }

 private:
  void ShowSnapshotOutcome(const SnapshotResult& result);

  int32_t m_left = 0;
  int32_t m_top = 0;
  int32_t m_right = 0;
  int32_t m_bottom = 0;
  int32_t m_cellWidth = 0;
  LayoutRect m_exitCorner;

  CameraMotion& m_motion;
  Actions m_actions;
  int m_pressedCell = -1;
};
