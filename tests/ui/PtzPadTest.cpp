#include "ui/PtzPad.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/StringIds.h"
#include "ui/CameraMotion.h"

namespace {

struct HitCase {
  int screenWidth;
  int x;
  int y;
  PtzPad::HitKind kind;
  int cell;
};

constexpr auto kCell = PtzPad::HitKind::kCell;
constexpr auto kExit = PtzPad::HitKind::kExitCorner;
constexpr auto kNothing = PtzPad::HitKind::kNothing;

// 240 x 320: pad 10, 297, 230, 317, cells 20 wide; exit corner x 205..236, y 2..27.
// 480 x 640: pad 20, 594, 460, 634, cells 40 wide; exit corner x 440..476, y 2..54.
const HitCase kHits[] = {
    {240, 10, 297, kCell, 0},                                      // top-left corner of the pad
    {240, 30, 317, kCell, 0},                                      // shared edge of 0 and 1: the left cell wins
    {240, 31, 300, kCell, 1},      {240, 70, 305, kCell, 2},       // the boundary between cells 2 and 3 acts as cell 2
    {240, 71, 305, kCell, 3},      {240, 210, 310, kCell, 9},      // L + 200: still cell 9
    {240, 211, 310, kCell, 10},                                    // the snapshot cell
    {240, 230, 310, kCell, 10},    {240, 231, 310, kNothing, -1},  // beside the pad
    {240, 9, 310, kNothing, -1},   {240, 100, 296, kNothing, -1},  // above the pad
    {240, 100, 318, kNothing, -1},                                 // below U
    {240, 205, 2, kExit, -1},      {240, 236, 27, kExit, -1},
    {240, 204, 10, kNothing, -1},  // just left of the exit corner
    {240, 220, 28, kNothing, -1},  // just below it
    {240, 237, 10, kNothing, -1},  {240, 220, 1, kNothing, -1},
    {480, 20, 594, kCell, 0},      {480, 140, 600, kCell, 2},  // L + 3w between cells 2 and 3
    {480, 420, 600, kCell, 9},                                 // L + 400
    {480, 421, 600, kCell, 10},                                // L + 401
    {480, 460, 634, kCell, 10},    {480, 440, 2, kExit, -1},
    {480, 476, 54, kExit, -1},     {480, 439, 20, kNothing, -1},
    {480, 450, 55, kNothing, -1},
};

class PtzPadHitTest : public ::testing::TestWithParam<HitCase> {};

TEST_P(PtzPadHitTest, FindsTheCellOrTheExitCorner) {
  const HitCase& c = GetParam();
  CameraMotion motion;
  const PtzPad pad(MainWindowLayout::Compute(c.screenWidth, c.screenWidth * 4 / 3), motion);
  const PtzPad::Hit hit = pad.HitTest(c.x, c.y);
  EXPECT_EQ(hit.kind, c.kind);
  EXPECT_EQ(hit.cell, c.cell);
}

INSTANTIATE_TEST_SUITE_P(BoundaryPoints, PtzPadHitTest, ::testing::ValuesIn(kHits));

// Records what the pad and the camera's motion do, in order: "status 106", "ptz 0", "snapshot",
// "exit", "repaint".
class PadRecorder {
 public:
  CameraMotion::Actions MotionActions() {
    CameraMotion::Actions actions;
    actions.showStatus = [this](uint32_t id) { events.push_back("status " + std::to_string(id)); };
    actions.sendPtzCommand = [this](uint8_t code) { events.push_back("ptz " + std::to_string(code)); };
    actions.startStepTimer = [this](int ms) { events.push_back("timer " + std::to_string(ms)); };
    actions.stopStepTimer = [this] { events.push_back("timer off"); };
    return actions;
  }
  PtzPad::Actions Actions() {
    PtzPad::Actions actions;
    actions.showStatus = [this](uint32_t id) { events.push_back("status " + std::to_string(id)); };
    actions.showStatusWith = [this](uint32_t id, const std::string& argument) {
      events.push_back("status " + std::to_string(id) + " " + argument);
    };
    actions.saveSnapshot = [this] {
      events.push_back("snapshot");
      return snapshot;
    };
    actions.exitQuestion = [this] { events.push_back("exit"); };
    actions.repaintPad = [this] { ++repaints; };
    return actions;
  }
  std::vector<std::string> events;
  int repaints = 0;
  SnapshotResult snapshot;  // what the snapshot action answers
};

class PtzPadActionTest : public ::testing::Test {
 protected:
  PtzPadActionTest() : m_pad(MainWindowLayout::Compute(240, 320), m_motion) {
    m_motion.SetActions(m_recorder.MotionActions());
    m_pad.SetActions(m_recorder.Actions());
  }
  PadRecorder m_recorder;
  CameraMotion m_motion;
  PtzPad m_pad;
};

using Events = std::vector<std::string>;

TEST_F(PtzPadActionTest, CameraPressShowsTheTextStopsThenMovesAndTheReleaseStopsOnce) {
  m_pad.OnTapDown(15, 305);
  EXPECT_EQ(m_pad.PressedCell(), 0);
  EXPECT_EQ(m_recorder.events, (Events{"status 106", "ptz 0", "ptz 11"}));
  m_pad.OnTapUp(15, 305);
  EXPECT_EQ(m_recorder.events, (Events{"status 106", "ptz 0", "ptz 11", "ptz 0"}));
  EXPECT_EQ(m_pad.PressedCell(), -1);
  EXPECT_EQ(m_recorder.repaints, 2);  // the outline shown at the press, gone at the release
}

TEST_F(PtzPadActionTest, EveryCameraCellSendsItsCodeAndText) {
  const int codes[] = {11, 12, 9, 10, 6, 5, 13, 14, 7, 8};
  for (int cell = 0; cell < 10; ++cell) {
    m_recorder.events.clear();
    m_pad.OnTapDown(10 + cell * 20 + 10, 300);
    m_pad.OnTapUp(10 + cell * 20 + 10, 300);
    EXPECT_EQ(m_recorder.events, (Events{"status " + std::to_string(str::kPtzCellFirst + cell), "ptz 0",
                                         "ptz " + std::to_string(codes[cell]), "ptz 0"}))
        << "cell " << cell;
  }
}

TEST_F(PtzPadActionTest, ReleaseAfterSlidingOffThePadStillStopsTheCamera) {
  m_pad.OnTapDown(55, 300);  // cell 2: pan left
  m_pad.OnTapUp(120, 150);   // over the video
  EXPECT_EQ(m_recorder.events, (Events{"status 108", "ptz 0", "ptz 9", "ptz 0"}));
}

TEST_F(PtzPadActionTest, LosingThePointerWhileACellIsHeldStopsTheCameraOnce) {
  m_pad.OnTapDown(55, 300);
  m_pad.OnPointerLost();
  m_pad.OnPointerLost();
  EXPECT_EQ(m_recorder.events, (Events{"status 108", "ptz 0", "ptz 9", "ptz 0"}));
  // The release that may still come finds no camera held; over the band it stops as always.
  m_pad.OnTapUp(300, 150);
  EXPECT_EQ(m_recorder.events.size(), 4u);
}

// After "Saving a snapshot…": the saved file's name, that nothing was saved, or the file that could
// not be written; never a camera command.
TEST_F(PtzPadActionTest, SnapshotCellSavesThenSaysWhatCameOfIt) {
  using Outcome = SnapshotResult::Outcome;
  const struct {
    SnapshotResult answer;
    std::string said;
  } cases[] = {
      {{Outcome::kSaved, "/home/u/Documents/image-20240714_093005.bmp"}, "status 201 image-20240714_093005.bmp"},
      {{Outcome::kNoPicture, ""}, "status 202"},
      {{Outcome::kNotWritten, "/nowhere/image-20240714_093005.bmp"}, "status 203 /nowhere/image-20240714_093005.bmp"},
  };
  for (const auto& c : cases) {
    m_recorder.events.clear();
    m_recorder.snapshot = c.answer;
    m_pad.OnTapDown(220, 305);
    m_pad.OnTapUp(220, 305);
    EXPECT_EQ(m_recorder.events, (Events{"status 116", "snapshot", c.said}));
  }
}

TEST_F(PtzPadActionTest, ReleaseOnTheCameraBandStopsWhereverTheTapBegan) {
  m_pad.OnTapDown(120, 150);  // on the video: nothing
  m_pad.OnTapUp(210, 300);    // x = L + 200, the band's right edge
  m_pad.OnTapDown(120, 150);
  m_pad.OnTapUp(211, 300);  // the snapshot cell: no stop
  m_pad.OnTapDown(5, 310);  // beside the pad in the band: nothing but the repaint
  m_pad.OnTapUp(5, 310);
  EXPECT_EQ(m_recorder.events, (Events{"ptz 0"}));
}

TEST_F(PtzPadActionTest, ExitCornerAsksTheExitQuestion) {
  m_pad.OnTapDown(220, 10);
  EXPECT_EQ(m_recorder.events, (Events{"exit"}));
  EXPECT_EQ(m_pad.PressedCell(), -1);
}

}  // namespace
