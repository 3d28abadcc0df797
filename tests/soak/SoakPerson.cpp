/*
 * Drives the viewer's window as a user would by running xdotool for each gesture, and judges the
 * effect by counting the viewer's visible windows. Play walks the plan in order, clears what is
 * open and hands the action to Perform, which builds an xdotool command itself or goes to a
 * helper. Helpers that open a menu, list or dialog go through OpenThen, so their follow-up keys
 * wait until the window count has risen. Keys and the button held down are remembered in
 * m_keysDown and m_buttonDown, so HoldForTheEnd needs a later ReleaseEverything.
 */
#include "tests/soak/SoakPerson.h"

#include <algorithm>
#include <thread>

#include "tests/support/ChildProcess.h"
#include "ui/CameraMotion.h"
#include "ui/PtzPad.h"

namespace {

constexpr int kWindowWaitMs = 3000;
// The pause between two window counts; each count also starts an xdotool process, so the real
// interval is longer.
constexpr int kPollMs = 25;
// How long the person looks at what it opened before it goes on.
constexpr int kGlanceMs = 150;
// A check in the settings dialog is waited for this long at most.
constexpr int kCheckWaitMs = 8000;

using Clock = std::chrono::steady_clock;

std::string Number(int n) {
  return std::to_string(n);
}

}  // namespace

SoakPerson::SoakPerson(std::string display, pid_t viewer, int screenWidth, int screenHeight, bool chineseLocale)
    : m_display(std::move(display)),
      m_viewer(viewer),
      m_layout(MainWindowLayout::Compute(screenWidth, screenHeight)),
      m_dialog(SettingsDialogLayout::Compute(screenWidth, screenHeight, CaptionMetrics::ForScreenWidth(screenWidth),
                                             chineseLocale)) {
  // The pad is built just to ask it for its rectangles; only the middles are kept, in cell order,
  // so a cell's number is its index in m_cells.
  CameraMotion motion;
  const PtzPad pad(m_layout, motion);
  for (int i = 0; i < PtzPad::kCells; ++i) {
    m_cells.push_back(Middle(pad.CellRect(i)));
  }
  m_exitMark = Middle(pad.ExitCorner());
}

// Zero is a normal argument: half of a hold of 0 or 1 ms rounds down to it.
void SoakPerson::SleepMs(int ms) {
  if (ms > 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  }
}

// True only for exit status 0. The callers here ignore the result, so a gesture that failed shows
// up at most as a window that never appears.
bool SoakPerson::Xdotool(const std::vector<std::string>& arguments) {
  const ChildResult result = RunChild("/usr/bin/xdotool", arguments, {{"DISPLAY", m_display}}, "", 10000);
  return result.exitStatus == 0;
}

// xdotool prints one window id per line, so the number of lines is the number of windows. Depth 1
// keeps the search to the root's direct children, which leaves out the widgets inside a window.
int SoakPerson::Windows() {
  const ChildResult result = RunChild("/usr/bin/xdotool",
                                      {"search", "--maxdepth", "1", "--onlyvisible", "--pid", std::to_string(m_viewer)},
                                      {{"DISPLAY", m_display}}, "", 10000);
  return static_cast<int>(SplitLines(result.out).size());
}

// The count is taken before the clock is read, so even a zero timeout gets one look. The time
// spent in xdotool counts against the deadline.
bool SoakPerson::WaitForMoreThan(int count, int timeoutMs) {
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (Windows() <= count) {
    if (Clock::now() >= deadline) {
      return false;
    }
    SleepMs(kPollMs);
  }
  return true;
}

bool SoakPerson::WaitForAtMost(int count, int timeoutMs) {
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (Windows() > count) {
    if (Clock::now() >= deadline) {
      return false;
    }
    SleepMs(kPollMs);
  }
  return true;
}

// Returns arguments instead of running them, so that a caller can append a click or a press and
// have one xdotool process do both, with no process start between them.
std::vector<std::string> SoakPerson::MoveTo(Point p) const {
  return {"mousemove", Number(p.x), Number(p.y)};
}

SoakPerson::Point SoakPerson::Middle(const LayoutRect& r) const {
  return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

// Per mille of the video area, so one plan fits both screen sizes. The product comes before the
// division because 500 / 1000 is 0 in integers: with left 10 and width 220, 500 gives 10 + 110 =
// 120.
SoakPerson::Point SoakPerson::InVideo(int xPerMille, int yPerMille) const {
  const LayoutRect& v = m_layout.video;
  return {v.left + v.Width() * xPerMille / 1000, v.top + v.Height() * yPerMille / 1000};
}

// The index is not checked; it must be a cell number of the pad, from 0 to PtzPad::kCells - 1.
SoakPerson::Point SoakPerson::Cell(int cell) const {
  return m_cells[static_cast<size_t>(cell)];
}

void SoakPerson::CloseWhatIsOpen() {
  // One window is the main window itself, so Escape is sent only while something lies over it.
  // Stacked windows take one Escape each, and four rounds of at most about 400 ms of waiting keep
  // a window that will not close from stalling the run.
  for (int i = 0; i < 4 && Windows() > 1; ++i) {
    Xdotool({"key", "Escape"});
    WaitForAtMost(1, 400);
  }
}

void SoakPerson::OpenThen(const std::vector<std::string>& open, const std::function<void()>& then) {
  // The count is taken before the opening gesture and compared with afterwards, so this also works
  // when another window is already up. `then` runs before the function returns, which is why
  // callers may capture their locals by reference.
  const int before = Windows();
  Xdotool(open);
  if (WaitForMoreThan(before, kWindowWaitMs)) {
    SleepMs(kGlanceMs / 2);
    then();
  } else {
    Xdotool({"key", "Escape"});
  }
}

void SoakPerson::Play(const std::vector<SoakAction>& actions, Clock::time_point start, int lengthMs,
                      const std::function<bool()>& stillRunning) {
  for (const SoakAction& action : actions) {
    // Returns at once when the offset has already passed, so late actions follow each other
    // without a gap. An action due at 1000 ms whose forerunner ends at 1800 ms starts then and is
    // noted as begun at about 1800 ms.
    std::this_thread::sleep_until(start + std::chrono::milliseconds(action.atMs));
    // Asked after the sleep, since the viewer may have ended during it.
    if (!stillRunning()) {
      m_done.push_back("(the viewer is gone; the rest of the plan is not carried out)");
      return;
    }
    if (Clock::now() >= start + std::chrono::milliseconds(lengthMs)) {
      m_done.push_back("(the run's length has passed; the rest of the plan is not carried out)");
      return;
    }
    // Taken before the clean-up, so the noted offset includes neither the Escapes nor the action
    // itself.
    const auto late = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    CloseWhatIsOpen();
    Perform(action);
    m_done.push_back(action.Describe() + " (began at " + std::to_string(late) + "ms)");
  }
}

void SoakPerson::Perform(const SoakAction& action) {
  using Kind = SoakAction::Kind;
  switch (action.kind) {
    case Kind::kConnect:
      if (action.a == 0) {
        std::vector<std::string> click = MoveTo(Middle(m_layout.connectButton));
        click.insert(click.end(), {"click", "1"});
        Xdotool(click);
      } else {
        Xdotool({"key", "c"});
      }
      break;
    case Kind::kKeyTap:
      Xdotool({"key", TapKeys()[static_cast<size_t>(action.a)]});
      break;
    case Kind::kKeyHold:
      HoldKey(action);
      break;
    case Kind::kPadHold:
      HoldCell(action);
      break;
    case Kind::kSnapshotCell: {
      std::vector<std::string> click = MoveTo(Cell(PtzPad::kSnapshotCell));
      click.insert(click.end(), {"click", "1"});
      Xdotool(click);
      break;
    }
    case Kind::kWheel: {
      // All turns go into one xdotool call, so the gaps between them are the plan's and not
      // process starts. Buttons 4 and 5 are X's wheel up and down.
      std::vector<std::string> turns = MoveTo(InVideo(500, 500));
      for (int i = 0; i < action.a; ++i) {
        // b chooses the direction: 0 turns in throughout, 1 out throughout, 2 alternates and
        // begins with in. Three turns with b = 2 give 4, 5, 4.
        const bool in = action.b == 0 || (action.b == 2 && i % 2 == 0);
        turns.insert(turns.end(), {"click", in ? "4" : "5"});
        if (action.c > 0) {
          // xdotool's sleep takes seconds, so 250 ms becomes 0.25.
          turns.insert(turns.end(), {"sleep", std::to_string(action.c / 1000.0)});
        }
      }
      Xdotool(turns);
      break;
    }
    case Kind::kTapVideo: {
      std::vector<std::string> click = MoveTo(InVideo(action.a, action.b));
      click.insert(click.end(), {"click", "1"});
      Xdotool(click);
      break;
    }
    case Kind::kChannelList:
      ChannelList(action);
      break;
    case Kind::kSettings:
      Settings(action);
      break;
    case Kind::kContextMenu:
      ContextMenu(action);
      break;
    case Kind::kExitQuestion:
      ExitQuestion(action.a);
      break;
    case Kind::kFocusWindow: {
      std::vector<std::string> click = MoveTo(Middle(m_layout.channelLabel));
      click.insert(click.end(), {"click", "1"});
      Xdotool(click);
      break;
    }
    case Kind::kIdle:
      SleepMs(action.a);
      break;
  }
}

void SoakPerson::HoldKey(const SoakAction& action) {
  const std::string key = CameraKeys()[static_cast<size_t>(action.a)];
  Xdotool({"keydown", key});
  // Recorded while down so that ReleaseEverything could lift it. Meanwhile adds nothing to this
  // list, so the pop_back below removes this same key.
  m_keysDown.push_back(key);
  SleepMs(action.b / 2);
  Meanwhile(action.c, action.a, true);
  // The second half is what the first left over, so odd lengths add up: 41 ms is 20 and then 21.
  // Whatever Meanwhile takes comes on top.
  SleepMs(action.b - action.b / 2);
  Xdotool({"keyup", key});
  m_keysDown.pop_back();
}

void SoakPerson::HoldCell(const SoakAction& action) {
  std::vector<std::string> press = MoveTo(Cell(action.a));
  press.insert(press.end(), {"mousedown", "1"});
  Xdotool(press);
  m_buttonDown = true;
  SleepMs(action.b / 2);
  Meanwhile(action.d, action.a, false);
  Point to = Cell(action.a);
  switch (action.c) {
    case SoakAction::kOtherCell:
      // The step is 1 to 9 cells, so among ten camera cells the target is never the starting one.
      // Cell 8 with b = 500 gives 8 + 1 + 5 = 14, which wraps to cell 4.
      to = Cell((action.a + 1 + action.b % 9) % PtzPad::kCameraCells);
      break;
    case SoakAction::kOntoVideo:
      to = InVideo(500, 500);
      break;
    case SoakAction::kOntoBanner:
      to = Middle(m_layout.channelLabel);
      break;
    case SoakAction::kOntoStatusLine:
      to = Middle(m_layout.statusLine);
      break;
    default:
      break;
  }
  if (action.c != SoakAction::kStay) {
    // A finger slides: a few steps on the way.
    const Point from = Cell(action.a);
    std::vector<std::string> slide;
    for (int step = 1; step <= 4; ++step) {
      // Multiplying before dividing makes the fourth step land exactly on the target: from x 20 to
      // 100 the stops are 40, 60, 80 and 100.
      const Point p{from.x + (to.x - from.x) * step / 4, from.y + (to.y - from.y) * step / 4};
      std::vector<std::string> move = MoveTo(p);
      slide.insert(slide.end(), move.begin(), move.end());
      slide.insert(slide.end(), {"sleep", "0.02"});
    }
    Xdotool(slide);
  }
  SleepMs(action.b - action.b / 2);
  Xdotool({"mouseup", "1"});
  m_buttonDown = false;
}

void SoakPerson::Meanwhile(int during, int variant, bool pointerFree) {
  switch (during) {
    case SoakAction::kSecondKey: {
      // Three places further round the nine camera keys, so never the key already held: variant 7
      // gives 10 % 9 = 1, Down.
      const std::string key = CameraKeys()[static_cast<size_t>((variant + 3) % CameraKeys().size())];
      Xdotool({"keydown", key, "sleep", "0.2", "keyup", key});
      break;
    }
    case SoakAction::kChannelKey:
      Xdotool({"key", Number(1 + variant % 4)});
      break;
    case SoakAction::kConnectKey:
      Xdotool({"key", "c"});
      break;
    case SoakAction::kTapTheVideo:
      // A click of button 1 ends with its release, which would also end a cell hold, so this and
      // the settings click are left out while the button is down.
      if (pointerFree) {
        std::vector<std::string> click = MoveTo(InVideo(300, 600));
        click.insert(click.end(), {"click", "1"});
        Xdotool(click);
      }
      break;
    case SoakAction::kOpenSettings:
      if (pointerFree) {
        std::vector<std::string> click = MoveTo(Middle(m_layout.settingsButton));
        click.insert(click.end(), {"click", "1"});
        OpenThen(click, [this] { Xdotool({"key", "Escape"}); });
      }
      break;
    case SoakAction::kMenu: {
      // Not tied to pointerFree: the menu uses button 3, which leaves button 1 pressed, though the
      // move does take a held press off its cell.
      std::vector<std::string> click = MoveTo(InVideo(400, 400));
      click.insert(click.end(), {"click", "3"});
      OpenThen(click, [this] { Xdotool({"key", "Escape"}); });
      break;
    }
    default:
      break;
  }
}

void SoakPerson::ChannelList(const SoakAction& action) {
  // Across, the aim is the middle of the list; down, it is the row of the Connect button and not
  // the middle of the list's own rectangle.
  const Point box{(m_layout.channelList.left + m_layout.channelList.right) / 2,
                  (m_layout.connectButton.top + m_layout.connectButton.bottom) / 2};
  std::vector<std::string> click = MoveTo(box);
  click.insert(click.end(), {"click", "1"});
  if (action.a == 2) {
    // The box keeps the keyboard after a choice; Up and Down then choose on the closed box.
    OpenThen(click, [this] { Xdotool({"key", "Escape"}); });
    Xdotool({"key", action.b == 0 ? "Down" : "Up"});
    return;
  }
  OpenThen(click, [&] {
    if (action.a == 1) {
      Xdotool({"key", "Escape"});
      return;
    }
    std::vector<std::string> keys = {"key"};
    for (int i = 0; i < action.b; ++i) {
      keys.push_back("Down");
    }
    // With no Downs the vector holds just the word "key", which would be a command without a key,
    // so it is not sent.
    if (keys.size() > 1) {
      Xdotool(keys);
    }
    Xdotool({"key", "Return"});
  });
}

void SoakPerson::Settings(const SoakAction& action) {
  std::vector<std::string> click = MoveTo(Middle(m_layout.settingsButton));
  click.insert(click.end(), {"click", "1"});
  OpenThen(click, [&] {
    // The dialog is left by Escape (0), by Cancel after a pause (1), by a check that is broken off
    // (2), or by a check that is waited for (any other value).
    switch (action.a) {
      case 0:
        Xdotool({"key", "Escape"});
        break;
      case 1: {
        SleepMs(action.b / 4);
        std::vector<std::string> cancel = MoveTo(Middle(m_dialog.cancel));
        cancel.insert(cancel.end(), {"click", "1"});
        Xdotool(cancel);
        break;
      }
      default: {
        std::vector<std::string> ok = MoveTo(Middle(m_dialog.check));
        ok.insert(ok.end(), {"click", "1"});
        Xdotool(ok);
        // Neither branch has to end with the dialog gone: the wait is the purpose, and the
        // CloseWhatIsOpen after OpenThen deals with what is left.
        if (action.a == 2) {
          // Escape stops a check that still runs; a message box that came meanwhile goes first.
          SleepMs(action.b / 2);
        } else if (!WaitForAtMost(1, kCheckWaitMs)) {
          // Still open: the check said why in a message box over the dialog, or it still runs.
        }
        break;
      }
    }
  });
  CloseWhatIsOpen();
}

void SoakPerson::ContextMenu(const SoakAction& action) {
  std::vector<std::string> click = MoveTo(action.a == 0 ? InVideo(500, 300) : Middle(m_layout.channelLabel));
  click.insert(click.end(), {"click", "3"});
  OpenThen(click, [&] {
    std::vector<std::string> keys = {"key"};
    for (int i = 0; i < action.b; ++i) {
      keys.push_back("Down");
    }
    if (keys.size() > 1) {
      Xdotool(keys);
    }
    if (action.c == 1) {
      Xdotool({"key", "Escape"});
      return;
    }
    // What the entry opened may still be up on return; the CloseWhatIsOpen before the next action,
    // or in HoldForTheEnd, takes it away.
    Xdotool({"key", "Return"});
    // An entry that opens a box (the about box) is looked at, then closed.
    SleepMs(kGlanceMs);
  });
}

void SoakPerson::ExitQuestion(int how) {
  // Return on the main window brings up the exit question, which is why the other helpers send
  // Return only from inside OpenThen.
  std::vector<std::string> ask = {"key", "Return"};
  if (how == 1) {
    ask = MoveTo(m_exitMark);
    ask.insert(ask.end(), {"click", "1"});
  }
  OpenThen(ask, [this] {
    SleepMs(kGlanceMs);
    Xdotool({"key", "Escape"});
  });
}

// Values other than 1 and 2 hold nothing. The press is recorded and not undone here.
void SoakPerson::HoldForTheEnd(int what) {
  CloseWhatIsOpen();
  if (what == 1) {
    Xdotool({"keydown", "Left"});
    m_keysDown.push_back("Left");
  } else if (what == 2) {
    std::vector<std::string> press = MoveTo(Cell(3));
    press.insert(press.end(), {"mousedown", "1"});
    Xdotool(press);
    m_buttonDown = true;
  }
}

void SoakPerson::ReleaseEverything() {
  // The X server keeps a key or button down after the xdotool process that pressed it has gone, so
  // each needs its own release. The records are cleared, so a second call sends nothing.
  for (const std::string& key : m_keysDown) {
    Xdotool({"keyup", key});
  }
  m_keysDown.clear();
  if (m_buttonDown) {
    Xdotool({"mouseup", "1"});
    m_buttonDown = false;
  }
}
