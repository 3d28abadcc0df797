/*
 * Plays scripted sequences of pad, key, wheel, timer, focus and camera-change steps into a
 * CameraMotion and compares everything it sends with an expected list of strings. The fixture
 * installs callbacks that append to one log, Run turns each step into one call, and the
 * parameterised test compares the whole log and then checks that nothing is still moving. No real
 * clock runs: a step's time is up only when the sequence says so. A separate test at the end
 * presses and releases a key for each movement and checks the codes sent against literal numbers.
 */
#include "ui/CameraMotion.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/StringIds.h"

namespace {

using Events = std::vector<std::string>;

// One thing a source does to the motion.
struct Step {
  // Each value stands for one call made in Run. The pad's release has two values because
  // ReleasePad takes a flag that changes what the cases expect.
  enum Op {
    kPadPress,
    kPadReleaseOnBand,
    kPadReleaseOff,
    kPadLost,
    kKeyPress,
    kKeyRelease,
    kWheel,
    kTimer,
    kInputLost,
    kCameraChange
  };
  Op op;
  int a = 0;  // the movement (pad press), the key (key press and release), the angle (wheel)
  int b = 0;  // the movement (key press)
};

// The movement goes into a, where a key step keeps its key id; b stays 0.
Step PadPress(int movement) {
  return {Step::kPadPress, movement};
}
// The cases expect this release to send a stop whatever is going on: with nothing moving, during a
// key's motion and during a wheel step.
Step PadReleaseOnBand() {
  return {Step::kPadReleaseOnBand};
}
// Off the band, the cases expect a stop only if the pad's own motion is still the current one.
// After a key has taken over or the camera has changed, it sends nothing.
Step PadReleaseOff() {
  return {Step::kPadReleaseOff};
}
Step PadLost() {
  return {Step::kPadLost};
}
// Both arguments are plain ints, so swapping them would still compile: the key id goes into a and
// the movement into b.
Step KeyPress(int key, int movement) {
  return {Step::kKeyPress, key, movement};
}
Step KeyRelease(int key) {
  return {Step::kKeyRelease, key};
}
Step Wheel(int angle) {
  return {Step::kWheel, angle};
}
// Stands for the step timer running out. It can be played with no step running, which is how the
// cases check that a late timer sends nothing.
Step Timer() {
  return {Step::kTimer};
}
Step InputLost() {
  return {Step::kInputLost};
}
Step CameraChange() {
  return {Step::kCameraChange};
}

// The movement is passed beside the key id, so the ids here serve to match a release to its press
// and to tell two keys apart.
constexpr int kUp = 111;  // key ids, as scan codes
constexpr int kLeft = 113;

// The events of a press of movement m: its text, a stop, its code.
Events Move(int movement) {
  // The stop comes before the new code, so when one motion overtakes another this "ptz 0" is the
  // only stop between them. Movement 0, for example, gives its status text, "ptz 0", "ptz 11". The
  // movement indexes kMovementCodes unchecked, so it must be a valid one.
  return {"status " + std::to_string(str::kPtzCellFirst + static_cast<uint32_t>(movement)), "ptz 0",
          "ptz " + std::to_string(CameraMotion::kMovementCodes[movement])};
}
// A wheel step's start: as a press of the zoom, then the step's timer.
Events StepOf(int movement) {
  // The end of the step is left to each case, because it differs: a plain stop when the time is
  // up, "timer off" first when something cuts the step short.
  Events events = Move(movement);
  events.push_back("timer " + std::to_string(CameraMotion::kWheelStepMs));
  return events;
}
// This string and the next must stay above kCases. All three are built at start-up in the order
// they are defined, and the table copies these two.
const std::string kStop = "ptz 0";
const std::string kTimerOff = "timer off";

// Flattens the parts into one list in the order given, so that it can be compared directly with
// the recorded log.
Events Join(std::initializer_list<Events> parts) {
  Events all;
  for (const Events& part : parts) {
    all.insert(all.end(), part.begin(), part.end());
  }
  return all;
}

// The events are the complete expected log, not a selection: one extra or missing call fails the
// case.
struct MotionCase {
  const char* name;
  std::vector<Step> steps;
  Events events;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// MotionCase. It makes a failure show the case's sentence instead of the raw bytes of the struct.
void PrintTo(const MotionCase& c, std::ostream* out) {
  *out << c.name;
}

// GoogleTest builds a new fixture for each case, so every sequence starts with an unused motion
// and an empty log.
class CameraMotionTest : public ::testing::TestWithParam<MotionCase> {
 protected:
  CameraMotionTest() {
    CameraMotion::Actions actions;
    // All the callbacks write to the same list, so the order between texts, commands and timer
    // calls is checked as well as their number.
    actions.showStatus = [this](uint32_t id) { m_events.push_back("status " + std::to_string(id)); };
    actions.sendPtzCommand = [this](uint8_t code) { m_events.push_back("ptz " + std::to_string(code)); };
    actions.startStepTimer = [this](int ms) { m_events.push_back("timer " + std::to_string(ms)); };
    actions.stopStepTimer = [this] { m_events.push_back(kTimerOff); };
    m_motion.SetActions(std::move(actions));
  }

  // Results of the calls are ignored here; what counts is the log. The switch has no default, so a
  // compiler can warn when a new Op is not handled.
  void Run(const Step& step) {
    switch (step.op) {
      case Step::kPadPress:
        m_motion.PressPad(step.a);
        break;
      case Step::kPadReleaseOnBand:
        m_motion.ReleasePad(true);
        break;
      case Step::kPadReleaseOff:
        m_motion.ReleasePad(false);
        break;
      case Step::kPadLost:
        m_motion.OnPadLost();
        break;
      case Step::kKeyPress:
        m_motion.PressKey(static_cast<uint32_t>(step.a), step.b);
        break;
      case Step::kKeyRelease:
        m_motion.ReleaseKey(static_cast<uint32_t>(step.a));
        break;
      case Step::kWheel:
        m_motion.OnWheel(step.a);
        break;
      case Step::kTimer:
        m_motion.OnStepTimer();
        break;
      case Step::kInputLost:
        m_motion.OnInputLost();
        break;
      case Step::kCameraChange:
        m_motion.OnCameraChange();
        break;
    }
  }

  CameraMotion m_motion;
  Events m_events;
};

constexpr int kIn = CameraMotion::kZoomIn;
constexpr int kOut = CameraMotion::kZoomOut;
constexpr int kTiltUp = CameraMotion::kTiltUp;
constexpr int kPanLeft = CameraMotion::kPanLeft;
constexpr int kPanRight = CameraMotion::kPanRight;
// Some cases turn the wheel by kNotch / 2 twice and expect one full notch, which needs an even
// angle. Of 7 * kNotch in one turn, one notch runs at once, four wait and two are dropped, which
// gives five steps; the sixth Timer() in that case must then do nothing.
constexpr int kNotch = CameraMotion::kNotchAngle;

// clang-format off
const MotionCase kCases[] = {
    // Keys.
    {"key held with auto-repeat, then released: one command, one stop",
     {KeyPress(kUp, kTiltUp), KeyPress(kUp, kTiltUp), KeyPress(kUp, kTiltUp), KeyRelease(kUp)},
     Join({Move(kTiltUp), {kStop}})},
    {"a second release and a release of a key never pressed send nothing",
     {KeyPress(kUp, kTiltUp), KeyRelease(kUp), KeyRelease(kUp), KeyRelease(kLeft)},
     Join({Move(kTiltUp), {kStop}})},
    {"a second key overtakes the first; the first's release stops nothing",
     {KeyPress(kUp, kTiltUp), KeyPress(kLeft, kPanLeft), KeyRelease(kUp), KeyRelease(kLeft)},
     Join({Move(kTiltUp), Move(kPanLeft), {kStop}})},
    {"the later key released first stops the camera; the earlier one, still held, repeats nothing",
     {KeyPress(kUp, kTiltUp), KeyPress(kLeft, kPanLeft), KeyRelease(kLeft), KeyPress(kUp, kTiltUp), KeyRelease(kUp)},
     Join({Move(kTiltUp), Move(kPanLeft), {kStop}})},
    {"focus lost while a key is held: one stop; its later release and repeats send nothing",
     {KeyPress(kUp, kTiltUp), InputLost(), InputLost(), KeyRelease(kUp)},
     Join({Move(kTiltUp), {kStop}})},
    {"after the focus came back a new press of the key moves again",
     {KeyPress(kUp, kTiltUp), InputLost(), KeyPress(kUp, kTiltUp), KeyRelease(kUp)},
     Join({Move(kTiltUp), {kStop}, Move(kTiltUp), {kStop}})},
    {"focus lost with nothing moving sends nothing", {InputLost()}, {}},
    {"a channel change or Connect while a key is held stops first; the key's release sends nothing",
     {KeyPress(kUp, kTiltUp), CameraChange(), KeyRelease(kUp)},
     Join({Move(kTiltUp), {kStop}})},
    {"a camera change with nothing moving sends nothing", {CameraChange()}, {}},

    // The pad beside the keys.
    {"pad release on the band with nothing moving stops, as the pad always has", {PadReleaseOnBand()}, {kStop}},
    {"pad lost while a cell is held: one stop, and the release off the band none",
     {PadPress(kPanLeft), PadLost(), PadLost(), PadReleaseOff()},
     Join({Move(kPanLeft), {kStop}})},
    {"a key overtakes a held cell: the pad's release off the band stops nothing, the key's does",
     {PadPress(kTiltUp), KeyPress(kLeft, kPanLeft), PadReleaseOff(), PadLost(), KeyRelease(kLeft)},
     Join({Move(kTiltUp), Move(kPanLeft), {kStop}})},
    {"a cell overtakes a held key: the key's release stops nothing, the pad's does",
     {KeyPress(kUp, kTiltUp), PadPress(kPanRight), KeyRelease(kUp), PadReleaseOff()},
     Join({Move(kTiltUp), Move(kPanRight), {kStop}})},
    {"a pad release on the band stops a key's motion; the key's release then sends nothing",
     {KeyPress(kUp, kTiltUp), PadReleaseOnBand(), KeyRelease(kUp)},
     Join({Move(kTiltUp), {kStop}})},
    {"a camera change while a cell is held: one stop, the release off the band none",
     {PadPress(kPanLeft), CameraChange(), PadReleaseOff()},
     Join({Move(kPanLeft), {kStop}})},
    {"focus lost while a cell and a key are held: one stop",
     {PadPress(kTiltUp), KeyPress(kLeft, kPanLeft), InputLost(), PadReleaseOff(), KeyRelease(kLeft)},
     Join({Move(kTiltUp), Move(kPanLeft), {kStop}})},

    // The wheel.
    {"a notch away from the user: a zoom-in step, stopped when its time is up",
     {Wheel(kNotch), Timer(), Timer()},
     Join({StepOf(kIn), {kStop}})},
    {"a notch towards the user: a zoom-out step", {Wheel(-kNotch), Timer()}, Join({StepOf(kOut), {kStop}})},
    {"parts of a notch add up to one", {Wheel(kNotch / 2), Wheel(kNotch / 2), Timer()}, Join({StepOf(kIn), {kStop}})},
    {"parts turned back and forth make no notch; a turn the other way starts afresh",
     {Wheel(kNotch / 2), Wheel(-kNotch / 2), Wheel(-kNotch / 2), Wheel(-kNotch / 2), Timer()},
     Join({StepOf(kOut), {kStop}})},
    {"notches faster than a step wait and run one after the other, never overlapping",
     {Wheel(kNotch), Wheel(kNotch), Wheel(kNotch), Timer(), Timer(), Timer(), Timer()},
     Join({StepOf(kIn), {kStop}, StepOf(kIn), {kStop}, StepOf(kIn), {kStop}})},
    {"a turn of three notches at once is three steps",
     {Wheel(3 * kNotch), Timer(), Timer(), Timer()},
     Join({StepOf(kIn), {kStop}, StepOf(kIn), {kStop}, StepOf(kIn), {kStop}})},
    {"at most four notches wait; more are dropped",
     {Wheel(7 * kNotch), Timer(), Timer(), Timer(), Timer(), Timer(), Timer()},
     Join({StepOf(kIn), {kStop}, StepOf(kIn), {kStop}, StepOf(kIn), {kStop}, StepOf(kIn), {kStop},
           StepOf(kIn), {kStop}})},
    {"a notch the other way replaces those waiting; the running step ends first",
     {Wheel(kNotch), Wheel(kNotch), Wheel(kNotch), Wheel(-kNotch), Timer(), Timer(), Timer()},
     Join({StepOf(kIn), {kStop}, StepOf(kOut), {kStop}})},
    {"a notch while a key is held is dropped",
     {KeyPress(kUp, kTiltUp), Wheel(kNotch), Timer(), KeyRelease(kUp), Timer()},
     Join({Move(kTiltUp), {kStop}})},
    {"a notch while a cell is held is dropped",
     {PadPress(kPanLeft), Wheel(-kNotch), PadReleaseOnBand(), Timer()},
     Join({Move(kPanLeft), {kStop}})},
    {"a key pressed during a step ends it; its stop stands for the step's, a late timer does nothing",
     {Wheel(kNotch), Wheel(kNotch), KeyPress(kUp, kTiltUp), Timer(), KeyRelease(kUp), Timer()},
     Join({StepOf(kIn), {kTimerOff}, Move(kTiltUp), {kStop}})},
    {"a cell pressed during a step ends it and the notches waiting",
     {Wheel(2 * kNotch), PadPress(kPanRight), PadReleaseOnBand(), Timer()},
     Join({StepOf(kIn), {kTimerOff}, Move(kPanRight), {kStop}})},
    {"a pad release on the band during a step stops it at once",
     {Wheel(kNotch), PadReleaseOnBand(), Timer()},
     Join({StepOf(kIn), {kTimerOff, kStop}})},
    {"focus lost during a step: one stop, the notches waiting dropped",
     {Wheel(kNotch), Wheel(kNotch), InputLost(), Timer(), Timer()},
     Join({StepOf(kIn), {kTimerOff, kStop}})},
    {"a camera change during a step: one stop, the notches waiting dropped",
     {Wheel(kNotch), Wheel(kNotch), CameraChange(), Timer(), Timer()},
     Join({StepOf(kIn), {kTimerOff, kStop}})},
    {"the pad lost during a step leaves the step alone",
     {Wheel(kNotch), PadLost(), Timer()},
     Join({StepOf(kIn), {kStop}})},
    {"a key released during a step that it did not start leaves the step alone",
     {KeyPress(kUp, kTiltUp), KeyRelease(kUp), Wheel(kNotch), KeyRelease(kUp), Timer()},
     Join({Move(kTiltUp), {kStop}, StepOf(kIn), {kStop}})},
};
// clang-format on

TEST_P(CameraMotionTest, SendsEachMotionItsCommandsAndExactlyOneStop) {
  for (const Step& step : GetParam().steps) {
    Run(step);
  }
  // Both checks are non-fatal, so a wrong log does not hide a camera left moving.
  EXPECT_EQ(m_events, GetParam().events);
  // Each sequence must therefore end its last motion itself, by a release, a timer or a loss, or
  // the case fails even with matching events.
  EXPECT_FALSE(m_motion.Moving()) << "the camera is left moving";
}

// The tests are numbered by position in kCases, so a case inserted in the middle renumbers those
// after it.
INSTANTIATE_TEST_SUITE_P(Sequences, CameraMotionTest, ::testing::ValuesIn(kCases));

// The codes are written out as numbers on purpose: Move reads kMovementCodes itself, so the cases
// above would accept a wrong entry in that table.
TEST(CameraMotionMovementTest, EveryMovementHasThePadsCodeAndText) {
  // The pad's cells in order: tilt up and down, pan left and right, zoom in and out, focus near
  // and far, iris open and close.
  const int codes[] = {11, 12, 9, 10, 6, 5, 13, 14, 7, 8};
  // The loop indexes codes by movement, so a new movement needs its entry there too.
  for (int movement = 0; movement < CameraMotion::kMovements; ++movement) {
    // Declared before the motion, so the list the callbacks refer to outlives the object that
    // holds them.
    Events events;
    CameraMotion motion;
    CameraMotion::Actions actions;
    actions.showStatus = [&](uint32_t id) { events.push_back("status " + std::to_string(id)); };
    actions.sendPtzCommand = [&](uint8_t code) { events.push_back("ptz " + std::to_string(code)); };
    // A key press must not touch the step timer. Any call here adds an entry that the expected
    // list lacks.
    actions.startStepTimer = [&](int) { events.push_back("timer"); };
    actions.stopStepTimer = [&] { events.push_back(kTimerOff); };
    motion.SetActions(std::move(actions));
    // The result tells a new press from a repeat of a held key. The repeat must also send nothing,
    // since the list below has room for one press only.
    EXPECT_TRUE(motion.PressKey(7, movement));
    EXPECT_FALSE(motion.PressKey(7, movement)) << "a repeat";
    motion.ReleaseKey(7);
    // The first "ptz 0" belongs to the press and the last to the release. Movement 4, zoom in,
    // gives its text, then 0, 6, 0. The extra parentheses keep the macro from splitting the braced
    // list at its commas.
    EXPECT_EQ(events, (Events{"status " + std::to_string(str::kPtzCellFirst + movement), "ptz 0",
                              "ptz " + std::to_string(codes[movement]), "ptz 0"}))
        << "movement " << movement;
  }
}

}  // namespace
