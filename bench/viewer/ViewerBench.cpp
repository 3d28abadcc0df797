// The viewer's benchmarks: the real corvina-player from the bundle folder on an Xvfb of the
// benchmark's own (no window manager), agent-sim in this process, and the screen read back from
// the X server by the benchmark's own connection (XDisplayProbe). Pointer and key events go through
// XTEST, as a person's would.
//
//  1. BM_StartupToPaintedWindow: from spawning the viewer to the first moment the X server shows
//     the painted main window (the band's colour, the banner's exit mark, the black middle; polled
//     every millisecond). One first start, then VIEWER_BENCH_STARTS (7) counted ones. Goal: median
//     under 300 ms.
//  2. BM_IdleCpu: the idle, unconnected viewer's CPU (utime + stime of /proc/PID/stat) over
//     VIEWER_BENCH_IDLE_SECONDS (10) from one second after its window was painted, and which of its
//     threads spent it and how often each woke. Goal: under 0.5 % of a core.
//  3. BM_ConnectAndSwitch: from the press of Connect to the first picture in the video area (the
//     frame counter band reads), and from the Down key on the channel list (focused from the
//     Connect button by Shift+Tab) to the first picture of the new channel (told apart by its
//     counter, which starts at 0 with the channel's encoder). VIEWER_BENCH_RUNS (5) runs, each with
//     a fresh viewer, which writes its step trace (foundation/StepTrace.h): the breakdown per step
//     (StepBreakdown), and each figure also from agent-sim's send of the new stream's first IDR.
//     Goals: median under 200 ms each; at most 15 ms (Connect) and 10 ms (switch) after the IDR.
//  4. BM_GlassToGlass: agent-sim's send time of each picture (the send call that took its last byte)
//     to the moment its counter band is first seen on screen, grabbed every 2 ms, for
//     VIEWER_BENCH_SECONDS (10); then the same for ffplay with its low-delay flags on the raw stream,
//     in a window of the video area's size and place. 352x288 and 1280x720 on both device screens,
//     and 1280x720 in a 1280 x 960 desktop window on a 1280 x 1024 screen (both players keep the
//     picture's proportions there; each is read where it shows the picture). Goals: the viewer's
//     median at most 10 ms (352x288) and 15 ms (720p) on the device screens, 8 ms in the desktop
//     window, under a fifth of ffplay's. At 720p and 1080p (also on 480 x 640) the floor of the
//     same run beside it (DecodeFloor: one picture's decode and scale in this process, with the
//     display's filter and with bicubic, and the scaler's other filters); goal: the viewer's median
//     at most 1.5 times the floor.
//  5. BM_CpuWhileShowing: the CPU of the viewer showing live 720p25 and 1080p25 over
//     VIEWER_BENCH_CPU_SECONDS (30), then of ffplay showing the same stream from the raw port in a
//     window of the video area's size (agent-sim's encoding, in this process, is not counted), on
//     the 480 x 640 device screen and, for 720p, in a 1280 x 960 desktop window. Goal: viewer /
//     ffplay at most 1.0 on the device screen, 0.6 in the desktop window.
//  6. BM_FallingBehind (FallingBehindBench.cpp): the delay and the resident memory of a viewer held
//     to part of a core against 1080p at 100 pictures a second. Goals: the delay bounded by about
//     one group of pictures, the memory flat.
//
//  7. BM_LiveFiguresCost: the CPU of the viewer showing live 720p25 with its live figures off and
//     on (the I key through XTEST, the box seen on screen), VIEWER_BENCH_FIGURES_ROUNDS (2) turns
//     of VIEWER_BENCH_FIGURES_SECONDS (15) each way in one viewer. Goal: on - off under 1 % of a
//     core.
//
// Each prints Google Benchmark's counters; the figures, the goals and PASS or MISS come in a
// summary at the end. Run: scripts/bench.sh --benchmark_filter=BM_GlassToGlass (for example).
#include <benchmark/benchmark.h>

extern "C" {
#include <libavutil/log.h>
}

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench/viewer/BenchSupport.h"
#include "bench/viewer/DecodeFloor.h"
#include "bench/viewer/GlassToGlass.h"
#include "bench/viewer/PlayerProcess.h"
#include "bench/viewer/ProcessCpu.h"
#include "bench/viewer/StepBreakdown.h"
#include "bench/viewer/XDisplayProbe.h"
#include "tests/support/XvfbServer.h"
#include "tools/agent-sim/AgentSim.h"

namespace {

constexpr uint32_t kKeyTab = 0xff09;
constexpr uint32_t kKeyDown = 0xff54;
constexpr uint32_t kKeyShiftLeft = 0xffe1;
constexpr uint32_t kKeyI = 0x69;

// ---------------------------------------------------------------------------------------------
// 1. Start-up to the first painted window.

void BM_StartupToPaintedWindow(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0));
  const int height = static_cast<int>(state.range(1));
  const int runs = EnvInt("VIEWER_BENCH_STARTS", 7);
  BenchScreen screen(width, height);
  if (!screen.Ready()) {
    state.SkipWithError(screen.Problem().c_str());
    return;
  }
  std::vector<double> counted;
  double first = -1;
  for (auto _ : state) {
    for (int run = 0; run <= runs; ++run) {
      ViewerProcess viewer(screen.Display(), width, height, ViewerSettings{});
      if (!viewer.Started()) {
        state.SkipWithError("corvina-player did not start");
        return;
      }
      const int64_t painted = PollUntil([&] { return viewer.ShowsPaintedWindow(screen.Probe()); }, kPaintTimeoutMs);
      if (painted < 0) {
        state.SkipWithError(("the viewer's window was not painted within 10 s " + viewer.Ended()).c_str());
        return;
      }
      const double ms = Ms(painted - viewer.SpawnTimeNs());
      if (run == 0) {
        first = ms;
      } else {
        counted.push_back(ms);
      }
      viewer.Stop();
      // The next start begins on a screen without the window.
      PollUntil([&] { return !viewer.ShowsPaintedWindow(screen.Probe()); }, 2000);
    }
    state.SetIterationTime(SpreadOf(counted).median / 1000.0);
  }
  const Spread s = SpreadOf(counted);
  state.counters["min_ms"] = s.min;
  state.counters["median_ms"] = s.median;
  state.counters["max_ms"] = s.max;
  state.counters["first_start_ms"] = first;
  const std::string name = SizeName(width, height);
  Line("start-up to the painted window, " + name + ": first start " + Format("%.1f", first) + " ms; then " +
       Describe(s));
  Goal("start-up " + name + ", median", s.median, "ms", 300);
}
BENCHMARK(BM_StartupToPaintedWindow)
    ->ArgNames({"screen_w", "screen_h"})
    ->Args({240, 320})
    ->Args({480, 640})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------------------------------------
// 2. CPU while idle and unconnected.

// The busiest threads of a process. A thread that carries the program's name but is not its main
// thread is one its libraries left unnamed (SDL 1.2 names none of its threads).
void PrintThreadUse(pid_t pid, const std::vector<ThreadUse>& uses, size_t most) {
  for (size_t i = 0; i < uses.size() && i < most; ++i) {
    char text[160];
    std::snprintf(text, sizeof text, "    thread %-16s %-7s %6.2f %% of a core, %7.1f wake-ups/s", uses[i].name.c_str(),
                  uses[i].tid == pid ? "(main)" : "", uses[i].corePercent, uses[i].wakeupsPerSecond);
    Line(text);
  }
}

void BM_IdleCpu(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0));
  const int height = static_cast<int>(state.range(1));
  const int seconds = EnvInt("VIEWER_BENCH_IDLE_SECONDS", 10);
  BenchScreen screen(width, height);
  if (!screen.Ready()) {
    state.SkipWithError(screen.Problem().c_str());
    return;
  }
  double percent = 0;
  double threadPercent = 0;
  std::vector<ThreadUse> uses;
  pid_t viewerPid = -1;
  for (auto _ : state) {
    ViewerProcess viewer(screen.Display(), width, height, ViewerSettings{});
    viewerPid = viewer.Pid();
    std::string problem;
    if (!OpenViewer(screen, viewer, &problem)) {
      state.SkipWithError(problem.c_str());
      return;
    }
    SleepMs(1000);
    const double cpuBefore = ProcessCpuSeconds(viewer.Pid());
    const auto threadsBefore = ThreadCpuOf(viewer.Pid());
    const int64_t start = MonotonicNs();
    SleepMs(seconds * 1000);
    const double cpuAfter = ProcessCpuSeconds(viewer.Pid());
    const auto threadsAfter = ThreadCpuOf(viewer.Pid());
    const double wall = Ms(MonotonicNs() - start) / 1000.0;
    const std::string ended = viewer.Ended();
    if (!ended.empty() || cpuBefore < 0 || cpuAfter < 0) {
      state.SkipWithError(("during the measurement: " + ended).c_str());
      return;
    }
    percent = 100.0 * (cpuAfter - cpuBefore) / wall;
    uses = ThreadUseBetween(threadsBefore, threadsAfter, wall);
    threadPercent = 0;
    for (const ThreadUse& use : uses) {
      threadPercent += use.corePercent;
    }
    state.SetIterationTime(wall);
  }
  state.counters["core_percent"] = percent;
  state.counters["threads_core_percent"] = threadPercent;
  const std::string name = SizeName(width, height);
  Line("idle, unconnected viewer, " + name + ", over " + std::to_string(seconds) + " s: " + Format("%.2f", percent) +
       " % of a core (utime+stime); " + Format("%.2f", threadPercent) + " % by the threads' run times:");
  PrintThreadUse(viewerPid, uses, 6);
  Goal("idle CPU " + name, percent, "%", 0.5);
}
BENCHMARK(BM_IdleCpu)
    ->ArgNames({"screen_w", "screen_h"})
    ->Args({240, 320})
    ->Args({480, 640})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------------------------------------
// 3. Connect press to the first picture; channel switch to the new channel's first picture.

void BM_ConnectAndSwitch(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0));
  const int height = static_cast<int>(state.range(1));
  const int runs = EnvInt("VIEWER_BENCH_RUNS", 5);
  // Channel 0 runs this many pictures before the switch, so that its counters stay apart from the
  // new channel's, which start at 0.
  constexpr int kPicturesBeforeSwitch = 75;
  BenchScreen screen(width, height);
  if (!screen.Ready()) {
    state.SkipWithError(screen.Problem().c_str());
    return;
  }
  std::string error;
  std::unique_ptr<agentsim::Server> server = StartAgentSim(352, 288, false, &error);
  if (server == nullptr) {
    state.SkipWithError(error.c_str());
    return;
  }
  std::vector<double> connects;
  std::vector<double> switches;
  // From agent-sim's send of the new stream's first IDR to the picture on screen.
  std::vector<double> connectsAfterIdr;
  std::vector<double> switchesAfterIdr;
  std::vector<RunSteps> connectSteps;
  std::vector<RunSteps> switchSteps;
  for (auto _ : state) {
    for (int run = 0; run < runs; ++run) {
      ViewerSettings settings{server->Port(), 4, 0};
      settings.stepTrace = true;
      ViewerProcess viewer(screen.Display(), width, height, settings);
      std::string problem;
      if (!OpenViewer(screen, viewer, &problem)) {
        state.SkipWithError(problem.c_str());
        return;
      }
      SleepMs(300);
      XDisplayProbe& probe = screen.Probe();
      const ScreenRect area = viewer.VideoArea();
      const int64_t pressed = PressConnect(screen, viewer);
      const int64_t shown = WaitForCounter(
          probe, area, [](int) { return true; }, kPictureTimeoutMs);
      if (pressed < 0 || shown < 0) {
        state.SkipWithError(("no picture within 10 s of the Connect press " + viewer.Ended()).c_str());
        return;
      }
      connects.push_back(Ms(shown - pressed));
      const int64_t connectIdrSent = server->StreamStartSendNs();
      if (connectIdrSent > pressed) {
        connectsAfterIdr.push_back(Ms(shown - connectIdrSent));
      }

      int last = -1;
      if (WaitForCounter(
              probe, area, [](int c) { return c >= kPicturesBeforeSwitch; }, kPictureTimeoutMs, &last) < 0) {
        state.SkipWithError("channel 0 did not run on");
        return;
      }
      // The focus goes from the Connect button (the click gave it) to the channel list.
      probe.TypeKey(kKeyTab, kKeyShiftLeft);
      SleepMs(150);
      last = std::max(last, probe.CounterIn(area));
      const int64_t keyed = MonotonicNs();
      probe.TypeKey(kKeyDown);
      // Pictures of channel 0 still on their way carry counters above `last`; the new channel's
      // count from 0 and are never ahead of its encoder.
      const int64_t switched = WaitForCounter(
          probe, area, [&](int c) { return c < last && c <= server->CurrentFrame(1); }, kPictureTimeoutMs);
      if (switched < 0) {
        state.SkipWithError(
            ("no picture of channel 2 within 10 s of the Down key on the channel list " + viewer.Ended()).c_str());
        return;
      }
      switches.push_back(Ms(switched - keyed));
      const int64_t switchIdrSent = server->StreamStartSendNs();
      if (switchIdrSent > keyed) {
        switchesAfterIdr.push_back(Ms(switched - switchIdrSent));
      }
      viewer.Stop();
      const std::vector<TraceLine> trace = ReadStepTrace(viewer.StepTraceFile());
      connectSteps.push_back(StepsOfRun(trace, pressed, connectIdrSent, shown));
      switchSteps.push_back(StepsOfRun(trace, keyed, switchIdrSent > keyed ? switchIdrSent : -1, switched));
      // The next run's channels start again with fresh encoders.
      PollUntil([&] { return server->SessionCount() == 0 && server->CurrentFrame(1) < 0; }, 5000, 10000);
    }
    state.SetIterationTime(SpreadOf(connects).median / 1000.0);
  }
  const Spread c = SpreadOf(connects);
  const Spread s = SpreadOf(switches);
  state.counters["connect_median_ms"] = c.median;
  state.counters["switch_median_ms"] = s.median;
  const std::string name = SizeName(width, height);
  Line("Connect press to the first picture, " + name + ": " + Describe(c));
  Line("channel switch to the new channel's first picture, " + name + ": " + Describe(s));
  const Spread ci = SpreadOf(connectsAfterIdr);
  const Spread si = SpreadOf(switchesAfterIdr);
  Line("agent-sim's first IDR sent to the picture on screen, Connect, " + name + ": " + Describe(ci));
  Line("agent-sim's first IDR sent to the picture on screen, switch, " + name + ": " + Describe(si));
  PrintBreakdown("Connect, " + name, connectSteps);
  PrintBreakdown("channel switch, " + name, switchSteps);
  Goal("Connect to first picture " + name + ", median", c.median, "ms", 200);
  Goal("switch to new channel's picture " + name + ", median", s.median, "ms", 200);
  Goal("Connect: first IDR sent to the picture " + name + ", median", ci.median, "ms", 15, false);
  Goal("switch: first IDR sent to the picture " + name + ", median", si.median, "ms", 10, false);
}
BENCHMARK(BM_ConnectAndSwitch)
    ->ArgNames({"screen_w", "screen_h"})
    ->Args({240, 320})
    ->Args({480, 640})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------------------------------------
// The viewer beside ffplay.

// What the side-by-side benchmarks run on: an X server of their own and agent-sim with its raw
// stream, streaming pictures of the given size.
struct SideBySideBench {
  // windowWidth x windowHeight: the desktop window's client size at the screen's top-left corner;
  // 0 x 0: the device screen's window.
  SideBySideBench(int screenWidth, int screenHeight, int width, int height, int windowWidth = 0, int windowHeight = 0)
      : screen(screenWidth, screenHeight),
        pictureWidth(width),
        pictureHeight(height),
        windowWidth(windowWidth),
        windowHeight(windowHeight) {
    if (!screen.Ready()) {
      problem = screen.Problem();
      return;
    }
    server = StartAgentSim(pictureWidth, pictureHeight, true, &problem);
  }
  bool Ready() const { return server != nullptr; }

  BenchScreen screen;
  const int pictureWidth;
  const int pictureHeight;
  const int windowWidth;
  const int windowHeight;
  std::unique_ptr<agentsim::Server> server;
  std::string problem;
};

// One player's turn: the player showing the live stream, where its picture is, and how it ended
// (empty while it runs).
struct PlayerTurn {
  pid_t pid = -1;
  ScreenRect area;
  agentsim::ClientKind kind = agentsim::ClientKind::kAgent;
  std::function<std::string()> ended;
};
using TurnMeasure = std::function<bool(const PlayerTurn& turn, std::string* problem)>;

// The viewer connected and showing the stream, then ffplay showing it from the raw port in a window
// of the viewer's video area (size and place); `measure` runs in each turn, where the player shows
// the picture (the viewer's desktop window and ffplay keep its proportions), the player ending
// after it. False with a reason (from the players or from `measure`).
bool RunSideBySide(SideBySideBench& bench, const TurnMeasure& measure, ScreenRect* videoArea, std::string* problem) {
  BenchScreen& screen = bench.screen;
  {
    ViewerSettings settings{bench.server->Port(), 4, 0};
    settings.windowWidth = bench.windowWidth;
    settings.windowHeight = bench.windowHeight;
    settings.pictureWidth = bench.pictureWidth;
    settings.pictureHeight = bench.pictureHeight;
    ViewerProcess viewer(screen.Display(), screen.Width(), screen.Height(), settings);
    *videoArea = viewer.VideoArea();
    if (!ShowLiveInViewer(screen, viewer, problem) ||
        !measure({viewer.Pid(), viewer.PictureArea(), agentsim::ClientKind::kAgent, [&] { return viewer.Ended(); }},
                 problem)) {
      return false;
    }
  }
  FfplayProcess ffplay(screen.Display(), bench.server->RawPort(), *videoArea);
  const ScreenRect area = ffplay.PictureArea(bench.pictureWidth, bench.pictureHeight);
  return ShowLiveInFfplay(screen, ffplay, area, problem) &&
         measure({ffplay.Pid(), area, agentsim::ClientKind::kRaw, [&] { return ffplay.Ended(); }}, problem);
}

// ---------------------------------------------------------------------------------------------
// 4. Glass to glass.

void BM_GlassToGlass(benchmark::State& state) {
  const int pictureWidth = static_cast<int>(state.range(0));
  const int pictureHeight = static_cast<int>(state.range(1));
  const int screenWidth = static_cast<int>(state.range(2));
  const int screenHeight = static_cast<int>(state.range(3));
  const int windowWidth = static_cast<int>(state.range(4));
  const int windowHeight = static_cast<int>(state.range(5));
  const int seconds = EnvInt("VIEWER_BENCH_SECONDS", 10);
  SideBySideBench bench(screenWidth, screenHeight, pictureWidth, pictureHeight, windowWidth, windowHeight);
  if (!bench.Ready()) {
    state.SkipWithError(bench.problem.c_str());
    return;
  }
  Latency ours;
  Latency theirs;
  ScreenRect videoArea;
  ScreenRect viewerPicture;  // where the viewer shows the picture: the size it is scaled to
  const TurnMeasure measure = [&](const PlayerTurn& turn, std::string* problem) {
    SleepMs(1000);
    EncoderWatch encoder(*bench.server, 0);
    const Sampling sampling = SampleCounters(bench.screen.Probe(), turn.area, seconds);
    encoder.Stop();
    (turn.kind == agentsim::ClientKind::kAgent ? ours : theirs) = Match(sampling, *bench.server, turn.kind, encoder);
    if (turn.kind == agentsim::ClientKind::kAgent) {
      viewerPicture = turn.area;
    }
    *problem = turn.ended();
    if (!problem->empty()) {
      *problem = "during the measurement: " + *problem;
      return false;
    }
    return true;
  };
  // The floor, at the sizes whose decode and scale are a large part of the time.
  const bool floorMeasured = pictureWidth >= 1280;
  DecodeFloor floor;
  for (auto _ : state) {
    std::string problem;
    if (!RunSideBySide(bench, measure, &videoArea, &problem)) {
      state.SkipWithError(problem.c_str());
      return;
    }
    if (floorMeasured) {
      floor = MeasureDecodeFloor(bench.server->RawPort(), EnvInt("VIEWER_BENCH_FLOOR_SECONDS", 4), viewerPicture.width,
                                 viewerPicture.height);
      if (!floor.problem.empty()) {
        state.SkipWithError(floor.problem.c_str());
        return;
      }
    }
    state.SetIterationTime(2.0 * seconds);
  }
  const double ratio = theirs.estimate.median > 0 ? ours.estimate.median / theirs.estimate.median : 0;
  state.counters["viewer_median_ms"] = ours.estimate.median;
  state.counters["viewer_p90_ms"] = ours.estimate.p90;
  state.counters["ffplay_median_ms"] = theirs.estimate.median;
  state.counters["ratio"] = ratio;
  const bool desktop = windowWidth > 0;
  const std::string name = SizeName(pictureWidth, pictureHeight) + " on " + SizeName(screenWidth, screenHeight) +
                           (desktop ? " in a " + SizeName(windowWidth, windowHeight) + " window" : "");
  Line("glass to glass, " + name + " (video area " + SizeName(videoArea.width, videoArea.height) + "), " +
       std::to_string(seconds) + " s each:");
  Describe("viewer", ours);
  Describe("ffplay", theirs);
  const double goalMs = desktop ? 8 : pictureWidth >= 1280 ? 15 : 10;
  Goal("glass to glass viewer median, " + name, ours.estimate.median, "ms", goalMs, false);
  Goal("glass to glass viewer / ffplay median, " + name, ratio, "", 0.2);
  if (floorMeasured) {
    Line("  floor, one picture in this process (" + std::to_string(floor.pictures) +
         " pictures of the raw stream, the player's decoder, scaled to " +
         SizeName(viewerPicture.width, viewerPicture.height) + "): decode " + Describe(floor.decodeMs));
    Line("    scale (" + floor.scaleFilter + ", as the display) " + Describe(floor.scaleMs));
    Line("    decode + scale " + Describe(floor.decodeAndScaleMs));
    Line("    decode + scale with bicubic " + Describe(floor.decodeAndBicubicMs));
    for (const ScalerFigure& filter : floor.filters) {
      char text[200];
      std::snprintf(text, sizeof text, "    scaler %-14s median %.3f ms (p90 %.3f)%s", filter.filter.c_str(),
                    filter.scaleMs.median, filter.scaleMs.p90,
                    filter.psnrDb > 0 ? Format(", luma PSNR against bicubic %.1f dB", filter.psnrDb).c_str() : "");
      Line(text);
    }
    const double floorRatio = floor.decodeAndScaleMs.median > 0 ? ours.estimate.median / floor.decodeAndScaleMs.median
                                                                : 0;
    state.counters["floor_ms"] = floor.decodeAndScaleMs.median;
    Goal("glass to glass viewer / (decode + scale) median, " + name, floorRatio, "", 1.5, false);
    if (floor.decodeAndBicubicMs.median > 0) {
      Line(Format("  viewer / (decode + bicubic scale) median %.3f",
                  ours.estimate.median / floor.decodeAndBicubicMs.median));
    }
  }
}
BENCHMARK(BM_GlassToGlass)
    ->ArgNames({"w", "h", "screen_w", "screen_h", "window_w", "window_h"})
    ->Args({352, 288, 240, 320, 0, 0})
    ->Args({352, 288, 480, 640, 0, 0})
    ->Args({1280, 720, 240, 320, 0, 0})
    ->Args({1280, 720, 480, 640, 0, 0})
    ->Args({1920, 1080, 480, 640, 0, 0})
    ->Args({1280, 720, 1280, 1024, 1280, 960})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------------------------------------
// 5. CPU while showing.

struct ShowingCpu {
  pid_t pid = -1;
  double playerPercent = 0;
  double xserverPercent = 0;
  double picturesPerSecond = 0;
  std::vector<ThreadUse> threads;
};

// The CPU of a player (and of the X server) over `seconds` while it shows the stream in `area`.
// `ended` tells whether the player ended meanwhile (empty: it runs): a reason in *problem then.
bool MeasureShowing(BenchScreen& screen, pid_t player, const ScreenRect& area, int seconds,
                    const std::function<std::string()>& ended, ShowingCpu* result, std::string* problem) {
  XDisplayProbe& probe = screen.Probe();
  SleepMs(2000);
  const int counterBefore = probe.CounterIn(area);
  const double cpuBefore = ProcessCpuSeconds(player);
  const double xBefore = ProcessCpuSeconds(screen.Pid());
  const auto threadsBefore = ThreadCpuOf(player);
  const int64_t start = MonotonicNs();
  SleepMs(seconds * 1000);
  const double cpuAfter = ProcessCpuSeconds(player);
  const double xAfter = ProcessCpuSeconds(screen.Pid());
  const auto threadsAfter = ThreadCpuOf(player);
  const double wall = Ms(MonotonicNs() - start) / 1000.0;
  const int counterAfter = probe.CounterIn(area);
  *problem = ended();
  if (!problem->empty()) {
    *problem = "during the measurement: " + *problem;
    return false;
  }
  if (counterBefore < 0 || counterAfter < 0) {
    *problem = "the picture did not read at the start or the end of the measurement";
    return false;
  }
  result->pid = player;
  result->playerPercent = 100.0 * (cpuAfter - cpuBefore) / wall;
  result->xserverPercent = 100.0 * (xAfter - xBefore) / wall;
  result->picturesPerSecond = static_cast<double>((counterAfter - counterBefore + int{agentsim::kCounterModulo}) %
                                                  int{agentsim::kCounterModulo}) /
                              wall;
  result->threads = ThreadUseBetween(threadsBefore, threadsAfter, wall);
  return true;
}

void DescribeShowing(const std::string& who, const ShowingCpu& cpu) {
  char text[200];
  std::snprintf(text, sizeof text,
                "  %-7s %6.2f %% of a core; the X server meanwhile %.2f %%; pictures on screen %.1f/s", who.c_str(),
                cpu.playerPercent, cpu.xserverPercent, cpu.picturesPerSecond);
  Line(text);
  PrintThreadUse(cpu.pid, cpu.threads, 4);
}

void BM_CpuWhileShowing(benchmark::State& state) {
  const int pictureWidth = static_cast<int>(state.range(0));
  const int pictureHeight = static_cast<int>(state.range(1));
  const int screenWidth = static_cast<int>(state.range(2));
  const int screenHeight = static_cast<int>(state.range(3));
  const int windowWidth = static_cast<int>(state.range(4));
  const int windowHeight = static_cast<int>(state.range(5));
  const int seconds = EnvInt("VIEWER_BENCH_CPU_SECONDS", 30);
  SideBySideBench bench(screenWidth, screenHeight, pictureWidth, pictureHeight, windowWidth, windowHeight);
  if (!bench.Ready()) {
    state.SkipWithError(bench.problem.c_str());
    return;
  }
  ShowingCpu ours;
  ShowingCpu theirs;
  ScreenRect videoArea;
  const TurnMeasure measure = [&](const PlayerTurn& turn, std::string* problem) {
    return MeasureShowing(bench.screen, turn.pid, turn.area, seconds, turn.ended,
                          turn.kind == agentsim::ClientKind::kAgent ? &ours : &theirs, problem);
  };
  for (auto _ : state) {
    std::string problem;
    if (!RunSideBySide(bench, measure, &videoArea, &problem)) {
      state.SkipWithError(problem.c_str());
      return;
    }
    state.SetIterationTime(2.0 * seconds);
  }
  const double ratio = theirs.playerPercent > 0 ? ours.playerPercent / theirs.playerPercent : 0;
  state.counters["viewer_core_percent"] = ours.playerPercent;
  state.counters["ffplay_core_percent"] = theirs.playerPercent;
  state.counters["ratio"] = ratio;
  const std::string name = SizeName(pictureWidth, pictureHeight) + "p25";
  const bool desktop = windowWidth > 0;
  const std::string window = desktop ? " (a " + SizeName(windowWidth, windowHeight) + " window)" : "";
  Line("CPU while showing " + SizeName(pictureWidth, pictureHeight) + " at 25 fps in " +
       SizeName(videoArea.width, videoArea.height) + window + ", " + std::to_string(seconds) + " s each:");
  DescribeShowing("viewer", ours);
  DescribeShowing("ffplay", theirs);
  Goal("CPU viewer / ffplay, " + SizeName(pictureWidth, pictureHeight) + window, ratio, "", desktop ? 0.6 : 1.0, false);
}
BENCHMARK(BM_CpuWhileShowing)
    ->ArgNames({"w", "h", "screen_w", "screen_h", "window_w", "window_h"})
    ->Args({1280, 720, 480, 640, 0, 0})
    ->Args({1920, 1080, 480, 640, 0, 0})
    ->Args({1280, 720, 1280, 1024, 1280, 960})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------------------------------------
// 7. What the live figures cost.

// Whether the live figures' box shows in the video area's bottom-left corner: its left padding
// column above agent-sim's bars, where the box's translucent black leaves the test picture's pattern
// (luma 89 to 141) darker than the pattern ever is.
bool FiguresShown(XDisplayProbe& probe, const ScreenRect& area) {
  std::vector<ScreenPoint> points;
  for (int up : {70, 80, 90, 100}) {
    for (int across : {5, 6}) {
      points.push_back({area.x + across, area.y + area.height - up});
    }
  }
  std::vector<uint32_t> rgb;
  if (!probe.Pixels(points, &rgb) || rgb.size() != points.size()) {
    return false;
  }
  return std::all_of(rgb.begin(), rgb.end(), [](uint32_t c) {
    const uint32_t grey = (((c >> 16) & 0xFF) * 11 + ((c >> 8) & 0xFF) * 16 + (c & 0xFF) * 5) / 32;
    return grey < 65;
  });
}

void BM_LiveFiguresCost(benchmark::State& state) {
  constexpr int kScreenWidth = 480;
  constexpr int kScreenHeight = 640;
  constexpr int kSwitchTimeoutMs = 5000;
  const int seconds = EnvInt("VIEWER_BENCH_FIGURES_SECONDS", 15);
  const int rounds = std::max(1, EnvInt("VIEWER_BENCH_FIGURES_ROUNDS", 2));
  BenchScreen screen(kScreenWidth, kScreenHeight);
  if (!screen.Ready()) {
    state.SkipWithError(screen.Problem().c_str());
    return;
  }
  std::string problem;
  const std::unique_ptr<agentsim::Server> server = StartAgentSim(1280, 720, false, &problem);
  if (server == nullptr) {
    state.SkipWithError(problem.c_str());
    return;
  }
  std::vector<double> off;
  std::vector<double> on;
  ShowingCpu last;
  for (auto _ : state) {
    ViewerProcess viewer(screen.Display(), kScreenWidth, kScreenHeight, ViewerSettings{server->Port(), 4, 0});
    if (!ShowLiveInViewer(screen, viewer, &problem)) {
      state.SkipWithError(problem.c_str());
      return;
    }
    const ScreenRect area = viewer.VideoArea();
    // Off, on, off, on ...: the turns of each way spread over the same stretch of time.
    for (int turn = 0; turn < 2 * rounds; ++turn) {
      const bool shown = turn % 2 == 1;
      if (FiguresShown(screen.Probe(), area) != shown) {
        screen.Probe().TypeKey(kKeyI);
        if (PollUntil([&] { return FiguresShown(screen.Probe(), area) == shown; }, kSwitchTimeoutMs) < 0) {
          state.SkipWithError(shown ? "the live figures did not show after I" : "the live figures stayed after I");
          return;
        }
      }
      ShowingCpu cpu;
      if (!MeasureShowing(
              screen, viewer.Pid(), area, seconds, [&] { return viewer.Ended(); }, &cpu, &problem)) {
        state.SkipWithError(problem.c_str());
        return;
      }
      (shown ? on : off).push_back(cpu.playerPercent);
      last = cpu;
    }
    viewer.Stop();
    state.SetIterationTime(2.0 * rounds * seconds);
  }
  const auto mean = [](const std::vector<double>& values) {
    double sum = 0;
    for (double v : values) {
      sum += v;
    }
    return values.empty() ? 0 : sum / static_cast<double>(values.size());
  };
  const double cost = mean(on) - mean(off);
  state.counters["off_core_percent"] = mean(off);
  state.counters["on_core_percent"] = mean(on);
  state.counters["cost_core_percent"] = cost;
  std::string turns;
  for (size_t i = 0; i < off.size(); ++i) {
    turns += Format(" %.2f", off[i]) + " /" + (i < on.size() ? Format(" %.2f", on[i]) : std::string(" -")) + ";";
  }
  Line("live figures at 1280x720 at 25 fps, " + std::to_string(seconds) + " s a turn, off / on:" + turns);
  Line(Format("  viewer %.2f %% of a core with the figures off, ", mean(off)) +
       Format("%.2f %% with them on; pictures on screen ", mean(on)) + Format("%.1f/s", last.picturesPerSecond));
  Goal("live figures' cost at 720p25 (on - off)", cost, "%", 1.0);
}
BENCHMARK(BM_LiveFiguresCost)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  child_leash::Install();
  // agent-sim's encoders run in this process: their closing statistics stay off the output.
  av_log_set_level(AV_LOG_WARNING);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  PrintSummary();
  return 0;
}
