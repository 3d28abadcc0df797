/*
 * Turns taps of the main window into camera commands, snapshots and the exit question. SetLayout
 * takes the pad's bounds, the cell width and the exit corner from the layout; HitTest, CellRect
 * and InCameraBand work from those values, so a resize needs no other call. OnTapDown acts on what
 * was hit and remembers the pressed cell; OnTapUp and OnPointerLost forget it and tell the
 * camera's motion.
 */
#include "ui/PtzPad.h"

#include "platform/StringIds.h"
#include "ui/CameraMotion.h"

static_assert(PtzPad::kCameraCells == CameraMotion::kMovements, "camera cell i steers movement i");

PtzPad::PtzPad(const MainWindowLayout& layout, CameraMotion& motion) : m_motion(motion) {
  SetLayout(layout);
}

void PtzPad::SetLayout(const MainWindowLayout& layout) {
  m_left = layout.pad.left;
  m_top = layout.pad.top;
  m_right = layout.pad.right;
  m_bottom = layout.pad.bottom;
  m_cellWidth = layout.large ? 40 : 20;
  const int32_t w = layout.screenWidth;
  const int32_t x = layout.large ? 11 * w / 12 : w - 35;
  m_exitCorner = {x, 2, w - 4, layout.bannerHeight / 2};
}

PtzPad::Hit PtzPad::HitTest(int32_t x, int32_t y) const {
  if (y >= m_top) {
    for (int i = 0; i < kCells; ++i) {
      // With the left at 0 and cells 20 wide, x = 20 fits both cell 0 and cell 1; the loop counts
      // upwards, so cell 0 is returned.
      if (y <= m_bottom && m_left + i * m_cellWidth <= x && x <= m_left + (i + 1) * m_cellWidth) {
        return {HitKind::kCell, i};
      }
    }
  }
  if (m_exitCorner.Contains(x, y)) {
    return {HitKind::kExitCorner, -1};
  }
  return {};
}

LayoutRect PtzPad::CellRect(int cell) const {
  return {m_left + cell * m_cellWidth, m_top, m_left + (cell + 1) * m_cellWidth, m_bottom};
}

bool PtzPad::InCameraBand(int32_t x, int32_t y) const {
  return x >= m_left && x <= m_left + kCameraCells * m_cellWidth && y >= m_top && y <= m_bottom;
}

void PtzPad::OnTapDown(int32_t x, int32_t y) {
  const Hit hit = HitTest(x, y);
  if (hit.kind == HitKind::kExitCorner) {
    if (m_actions.exitQuestion) {
      m_actions.exitQuestion();
    }
    return;
  }
  if (hit.kind != HitKind::kCell) {
    return;
  }
  m_pressedCell = hit.cell;
  if (m_actions.repaintPad) {
    m_actions.repaintPad();  // shows the press outline
  }
  if (hit.cell == kSnapshotCell) {
    PressSnapshot();
    return;
  }
  m_motion.PressPad(hit.cell);
}

void PtzPad::PressSnapshot() {
  // Called without a test, unlike the other actions: showStatus and showStatusWith must be set
  // before a press gets here.
  m_actions.showStatus(str::kSnapshotCell);
  if (m_actions.saveSnapshot) {
    ShowSnapshotOutcome(m_actions.saveSnapshot());
  }
}

void PtzPad::OnTapUp(int32_t x, int32_t y) {
  m_pressedCell = -1;
  if (m_actions.repaintPad) {
    m_actions.repaintPad();
  }
  // Sent for each release, even one whose press hit no cell; the motion learns only whether it
  // landed on the band.
  m_motion.ReleasePad(InCameraBand(x, y));
}

void PtzPad::OnPointerLost() {
  if (m_pressedCell >= 0) {
    m_pressedCell = -1;
    if (m_actions.repaintPad) {
      m_actions.repaintPad();
    }
  }
  m_motion.OnPadLost();
}

void PtzPad::ShowSnapshotOutcome(const SnapshotResult& result) {
  switch (result.outcome) {
    case SnapshotResult::Outcome::kSaved:
      m_actions.showStatusWith(str::kSnapshotSaved, result.FileName());
      break;
    case SnapshotResult::Outcome::kNoPicture:
      m_actions.showStatus(str::kSnapshotNoPicture);
      break;
    case SnapshotResult::Outcome::kNotWritten:
      m_actions.showStatusWith(str::kSnapshotNotWritten, result.path);
      break;
  }
}
