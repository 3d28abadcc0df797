/*
 * Starts the benchmark's players as child processes, works out where on the screen their pictures
 * and controls lie, and ends them again. ViewerProcess writes its settings files first and
 * FfplayProcess builds an argument list; both then go through a LeashedPlayer, which installs the
 * signal handlers, reads the clock, spawns, and enters the pid in the g_leash table, in that
 * order. The pid leaves the table once Ended or Stop has seen the process finish. The table's
 * slots are atomic because the signal handler walks them while normal code may be changing them.
 */
#include "bench/viewer/PlayerProcess.h"

#include <signal.h>
#include <time.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <utility>

#include "playback/PictureFit.h"
#include "tests/support/ChildProcess.h"

namespace {

constexpr uint32_t kBandRgb = 0xD0DEE6;
constexpr uint32_t kExitMarkRgb = 0xC0392B;
// Largest difference in each colour channel: with 0xC0 wanted, red passes from 0xA2 to 0xDE.
constexpr int kExitMarkTolerance = 30;

// The children on the leash; 0 is a free slot. A negative entry is an X server, which is asked to
// end (SIGTERM) so that it removes its lock file; the players are killed outright.
constexpr int kLeashSlots = 64;
std::atomic<pid_t> g_leash[kLeashSlots];

// Keeps to atomic loads, kill, signal and raise, which are allowed inside a signal handler; locks
// or allocation here could deadlock. Raising the signal again under its default action lets the
// parent see that the benchmark died of it.
void EndChildrenAndDie(int signal) {
  for (std::atomic<pid_t>& slot : g_leash) {
    const pid_t pid = slot.load();
    // Zero has to be skipped, since kill with pid 0 would signal the benchmark's own process
    // group; a negative entry is turned positive again for the same reason.
    if (pid > 0) {
      ::kill(pid, SIGKILL);
    } else if (pid < 0) {
      ::kill(-pid, SIGTERM);
    }
  }
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

void HoldEntry(pid_t entry) {
  for (std::atomic<pid_t>& slot : g_leash) {
    // Set afresh for each slot, because a failed exchange overwrites it with what the slot holds.
    pid_t free = 0;
    if (slot.compare_exchange_strong(free, entry)) {
      return;
    }
  }
}

// Clears every slot that holds the entry and does nothing when none does.
void ReleaseEntry(pid_t entry) {
  for (std::atomic<pid_t>& slot : g_leash) {
    pid_t held = entry;
    slot.compare_exchange_strong(held, 0);
  }
}

// Compares the three low bytes one by one, so a large error in one channel is not hidden by the
// others: against 0xC0392B with tolerance 30, 0xB0403B passes, while 0xC0592B fails because green
// is off by 32.
bool Near(uint32_t colour, uint32_t wanted, int tolerance) {
  for (int shift = 0; shift <= 16; shift += 8) {
    const int a = static_cast<int>((colour >> shift) & 0xFF);
    const int b = static_cast<int>((wanted >> shift) & 0xFF);
    if (std::abs(a - b) > tolerance) {
      return false;
    }
  }
  return true;
}

// The arguments of the ffplay run the benchmarks compare with, its window at `window`.
std::vector<std::string> FfplayArguments(uint16_t rawPort, const ScreenRect& window) {
  // clang-format off
  return {
      "-hide_banner", "-loglevel", "error", "-nostats",
      "-fflags", "nobuffer", "-flags", "low_delay", "-framedrop", "-probesize", "32", "-analyzeduration", "0",
      "-x", std::to_string(window.width), "-y", std::to_string(window.height), "-noborder",
      "-left", std::to_string(window.x), "-top", std::to_string(window.y),
      "-f", "h264", "tcp://127.0.0.1:" + std::to_string(rawPort)};
  // clang-format on
}

}  // namespace

int64_t MonotonicNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  // The seconds are widened before the multiplication so that it is done in 64 bits; 3 s and 5 ns
  // give 3000000005.
  return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

namespace child_leash {

void Install() {
  // A static local is initialised once even when threads call together, so later calls leave the
  // handlers alone.
  static const bool installed = [] {
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
      ::signal(signal, EndChildrenAndDie);
    }
    return true;
  }();
  (void)installed;
}

void Hold(pid_t pid, bool xServer) {
  HoldEntry(xServer ? -pid : pid);
}

// The caller need not say which kind of child it was, so both signs are tried. An ended child must
// not stay in the table: its pid can be given to an unrelated process, which the handler would
// then signal.
void Release(pid_t pid) {
  ReleaseEntry(pid);
  ReleaseEntry(-pid);
}

}  // namespace child_leash

namespace {

// The leash is in place before a child exists; the clock is read right before it is made.
int64_t LeashAndNow() {
  child_leash::Install();
  return MonotonicNs();
}

}  // namespace

// Members are initialised in the order the class declares them, so m_spawnNs must stay declared
// before m_process; otherwise the handlers and the clock reading would come after the spawn.
LeashedPlayer::LeashedPlayer(std::string name, const std::string& program, const std::vector<std::string>& arguments,
                             const ChildEnvironment& environment)
    : m_name(std::move(name)), m_spawnNs(LeashAndNow()), m_process(program, arguments, environment) {
  if (m_process.Started()) {
    child_leash::Hold(m_process.Pid());
  }
}

std::string LeashedPlayer::Ended() {
  if (!m_process.Started()) {
    return m_name + " is not running";
  }
  // A zero timeout makes this a poll; a negative result is taken as still running.
  const int status = m_process.Wait(0);
  if (status < 0) {
    return std::string();
  }
  child_leash::Release(m_process.Pid());
  std::string out;
  std::string err;
  m_process.CollectOutput(1000, &out, &err);
  // A status from 128 up is read as 128 plus the signal number, so 139 is reported as signal 11.
  std::string text = m_name + " ended by itself, " +
                     (status >= 128 ? "by signal " + std::to_string(status - 128) : "status " + std::to_string(status));
  if (!err.empty()) {
    text += "; it wrote: " + err.substr(0, 2000);
  }
  return text;
}

// When the timed wait fails, status keeps its negative value through the kill, which tells the
// caller that SIGTERM was not enough.
int LeashedPlayer::Stop(int timeoutMs) {
  if (!m_process.Started()) {
    return -1;
  }
  m_process.Signal(SIGTERM);
  const int status = m_process.Wait(timeoutMs);
  if (status < 0) {
    m_process.Signal(SIGKILL);
    m_process.WaitForExit();
  }
  // Released only after the exit, so an interrupt during the wait still reaches the child.
  child_leash::Release(m_process.Pid());
  return status;
}

ViewerProcess::ViewerProcess(const std::string& display, int screenWidth, int screenHeight,
                             const ViewerSettings& settings)
    : m_settings(settings),
      m_layout(settings.windowWidth > 0 ? MainWindowLayout::ComputeDesktop(settings.windowWidth, settings.windowHeight)
                                        : MainWindowLayout::Compute(screenWidth, screenHeight)) {
  std::string lines = "[General]\nchannel_count=" + std::to_string(settings.channelCount) +
                      "\nTEST=" + std::to_string(settings.channel) + "\n";
  // Port 0 leaves the server lines out altogether.
  if (settings.port != 0) {
    lines += "server=127.0.0.1\nport=" + std::to_string(settings.port) + "\nusernames=demo\npassword=demo\n";
  }
  std::error_code error;
  std::filesystem::create_directories(m_config.Path() + "/velmora", error);
  WriteFileBytes(m_config.Path() + "/velmora/settings.ini", lines);
  if (settings.windowWidth > 0) {
    WriteFileBytes(m_config.Path() + "/velmora/corvina-player.ini",
                   "[General]\nwindow_geometry=" + std::to_string(settings.windowWidth) + "x" +
                       std::to_string(settings.windowHeight) + "+0+0\nwindow_maximized=0\npicture_fill=0\n");
  }
  WriteUserDirs(m_config.Path(), m_documents.Path());

  const ChildEnvironment environment = {
      {"DISPLAY", display},
      {"XDG_CONFIG_HOME", m_config.Path()},
      {"XDG_RUNTIME_DIR", m_runtime.Path()},
      {"QT_QPA_PLATFORM", "xcb"},
      {"LANG", "C.UTF-8"},
      {"LC_ALL", std::nullopt},
      {"LC_MESSAGES", std::nullopt},
      {"WAYLAND_DISPLAY", std::nullopt},
      {"SDL_VIDEODRIVER", std::nullopt},
      {"CORVINA_STEP_TRACE", settings.stepTrace ? std::optional<std::string>(StepTraceFile()) : std::nullopt},
  };
  // The process is made last, after its settings files are written and its environment is built;
  // holding it by pointer allows this, where a plain member would start before the constructor's
  // body.
  m_player = std::make_unique<LeashedPlayer>("corvina-player", CORVINA_BENCH_BUNDLE_DIR "/corvina-player",
                                             std::vector<std::string>{}, environment);
}

// The body runs before the members are destroyed, so the viewer has ended by the time its folder
// objects go.
ViewerProcess::~ViewerProcess() {
  Stop();
}

ScreenRect ViewerProcess::VideoArea() const {
  return {m_layout.video.left, m_layout.video.top, m_layout.video.Width(), m_layout.video.Height()};
}

ScreenRect ViewerProcess::PictureArea() const {
  const ScreenRect area = VideoArea();
  if (m_settings.windowWidth <= 0) {
    return area;
  }
  const PictureRect place = FitPicture(PictureFit::kKeepAspect, area.width, area.height, m_settings.pictureWidth,
                                       m_settings.pictureHeight, 0, 0);
  // FitPicture places the picture relative to the area, so the area's own corner is added to get
  // screen coordinates.
  return {area.x + place.left, area.y + place.top, place.width, place.height};
}

ScreenPoint ViewerProcess::ConnectButton() const {
  const LayoutRect& r = m_layout.connectButton;
  return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

ScreenPoint ViewerProcess::ChannelList() const {
  // The closed box is as tall as the buttons beside it.
  const LayoutRect& r = m_layout.channelList;
  return {(r.left + r.right) / 2, (m_layout.connectButton.top + m_layout.connectButton.bottom) / 2};
}

// Samples four points: the band 3 pixels in from either screen edge, the exit mark, and the middle
// of the video area. On a screen 1024 wide the mark's x is 938 + 4 + 21 = 963. The middle must be
// pure black, so a picture already showing there normally makes this false.
bool ViewerProcess::ShowsPaintedWindow(XDisplayProbe& probe) const {
  const MainWindowLayout& l = m_layout;
  const int bandY = (l.bottomBand.top + l.bottomBand.bottom) / 2;
  const int w = l.screenWidth;
  const std::vector<ScreenPoint> points = {
      {3, bandY},
      {w - 4, bandY},
      {w * 11 / 12 + 4 + w / 48, 4 + l.bannerHeight / 12},
      {(l.video.left + l.video.right) / 2, (l.video.top + l.video.bottom) / 2},
  };
  std::vector<uint32_t> rgb;
  // Pixels has to succeed before rgb is indexed; the order of the conditions ensures that.
  return probe.Pixels(points, &rgb) && rgb[0] == kBandRgb && rgb[1] == kBandRgb &&
         Near(rgb[2], kExitMarkRgb, kExitMarkTolerance) && rgb[3] == 0;
}

int ViewerProcess::Stop(int timeoutMs) {
  return m_player->Stop(timeoutMs);
}

FfplayProcess::FfplayProcess(const std::string& display, uint16_t rawPort, const ScreenRect& window)
    : m_window(window),
      m_player("ffplay", "/usr/bin/ffplay", FfplayArguments(rawPort, window),
               ChildEnvironment{{"DISPLAY", display},
                                {"SDL_AUDIODRIVER", "dummy"},
                                {"SDL_VIDEODRIVER", std::nullopt},
                                {"WAYLAND_DISPLAY", std::nullopt}}) {}

FfplayProcess::~FfplayProcess() {
  Stop();
}

ScreenRect FfplayProcess::PictureArea(int pictureWidth, int pictureHeight) const {
  // ffplay's rule (square pixels): the window's height, the width that keeps the shape rounded
  // down to even; when that is too wide, the window's width and the height that keeps the shape.
  int64_t height = m_window.height;
  // A 352x288 picture in a 640x480 window gets 586.67, rounded to 587 and then down to 586, and
  // sits 27 pixels in from the left. Both picture sizes must be above zero, as each serves as a
  // divisor.
  int64_t width = std::llround(static_cast<double>(height) * pictureWidth / pictureHeight) & ~int64_t{1};
  if (width > m_window.width) {
    width = m_window.width;
    // In a 400x480 window the width 586 is too much, so it becomes 400 and the height 327.27
    // becomes 326, with 77 pixels above.
    height = static_cast<int64_t>(std::llround(static_cast<double>(width) * pictureHeight / pictureWidth)) &
             ~int64_t{1};
  }
  return {m_window.x + static_cast<int>((m_window.width - width) / 2),
          m_window.y + static_cast<int>((m_window.height - height) / 2), static_cast<int>(width),
          static_cast<int>(height)};
}
