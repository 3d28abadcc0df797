// The grid's benchmarks: several cameras at once in the real corvina-player (from the bundle
// folder) on an Xvfb of the benchmark's own, agent-sim in this process with a channel for every
// tile, the layout chosen with the G key through XTEST as a person's would be, each tile's picture
// read back from the X server where the grid's layout formula (ui/TileLayout) puts it, inside the
// tile's frame, in proportion.
//
// The viewer runs in a desktop window whose video area, the grid, is 1280 x 960 (client area
// 1282 x 1150 on a 1282 x 1152 screen); each tile shows its stream in proportion, as the desktop's
// single picture does. BM_Grid runs, for one picture size and grid side, in one viewer:
//
//  1. Memory at layout 1 with no stream: the painted, unconnected viewer's resident memory, a
//     second after its window was painted.
//  2. Glass to glass of the single picture (Connect pressed, layout 1): agent-sim's send time of
//     each picture of channel 0 to the moment its counter band is first seen on screen, grabbed
//     every 2 ms for GRID_BENCH_SECONDS (10), as BM_GlassToGlass of viewer_bench measures it.
//  3. The layout's switch: G pressed until the grid has the wanted side; each press timed from the
//     key to the moment the last tile of the new layout shows a picture that its channel's encoder
//     made after the key (told by the counter, each channel counting on its own). For 16 tiles, the
//     switch from 3 x 3 to 4 x 4 GRID_BENCH_SWITCHES (3) times in all, the repeats by G round the
//     cycle after step 6.
//  4. Glass to glass of tile 0 (channel 0, the list's channel) with every other tile running.
//  5. CPU: the viewer's utime + stime over GRID_BENCH_CPU_SECONDS (20) with every tile showing
//     pictures (each tile's counter read at the start and the end: pictures on screen per second of
//     the slowest tile), and its resident memory at the end: minus step 1, per tile.
//  6. The same span with the window minimised (WM_STATE Iconic and unmapped, the benchmark playing
//     the window manager's part): the viewer's CPU while it decodes every picture and draws none;
//     then the window restored and every tile seen running again. Printed beside step 5's, no goal.
//  7. Then as many ffplay processes as tiles, each showing one stream of the same size from the raw
//     port of an agent-sim of its own (so that the encoding in this process is the same in both
//     turns) in a borderless window of its tile's area (inside the outline's frame); their CPU
//     summed over the same span once every one shows pictures.
//
// Goals: CPU viewer / ffplay at most 0.6; resident memory at most 30 MB per 720p tile; tile 0's
// glass-to-glass median at most 10 ms (352x288 tiles) or 15 ms (720p tiles) and at most 2 ms above
// the single picture's in the same run; for 16 tiles, every tile's first picture at most 300 ms
// after the key (the median of the switches). The figures, goals and PASS or MISS come in a summary
// at the end. Run: scripts/bench.sh --benchmark_filter=BM_Grid, or build/bench/grid_bench.
#include <benchmark/benchmark.h>

extern "C" {
#include <libavutil/log.h>
}

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench/viewer/BenchSupport.h"
#include "bench/viewer/GlassToGlass.h"
#include "bench/viewer/PlayerProcess.h"
#include "bench/viewer/ProcessCpu.h"
#include "bench/viewer/XDisplayProbe.h"
#include "playback/PictureFit.h"
#include "playback/VideoDisplay.h"
#include "tools/agent-sim/AgentSim.h"
#include "ui/TileLayout.h"

namespace {

constexpr uint32_t kKeyG = 0x67;
constexpr int kScreenWidth = 1282;
constexpr int kScreenHeight = 1152;
constexpr int kWindowWidth = 1282;
constexpr int kWindowHeight = 1150;
constexpr int kSwitchTimeoutMs = 10000;
constexpr int kSettleMs = 1000;
constexpr double kBytesPerMB = 1e6;

// The tiles of a layout of that side on the screen: each one's rectangle of the video area by the
// grid's formula, inside the frame that a tile of a grid keeps for its outline (the single picture
// has none).
std::vector<ScreenRect> TileAreas(const ScreenRect& videoArea, int side) {
  const int border = side > 1 ? VideoDisplay::kTileBorder : 0;
  std::vector<ScreenRect> areas;
  for (const TileRect& tile : ComputeTileRects(side, videoArea.width, videoArea.height)) {
    areas.push_back({videoArea.x + tile.left + border, videoArea.y + tile.top + border, tile.width - 2 * border,
                     tile.height - 2 * border});
  }
  return areas;
}

// Where each tile shows a picture of pictureWidth x pictureHeight: in proportion in its area.
std::vector<ScreenRect> TilePictures(const ScreenRect& videoArea, int side, int pictureWidth, int pictureHeight) {
  std::vector<ScreenRect> pictures;
  for (const ScreenRect& area : TileAreas(videoArea, side)) {
    const PictureRect place =
        FitPicture(PictureFit::kKeepAspect, area.width, area.height, pictureWidth, pictureHeight, 0, 0);
    pictures.push_back({area.x + place.left, area.y + place.top, place.width, place.height});
  }
  return pictures;
}

// The full frame counter of a band reading `band` that is at most `current` (the channel's
// latest picture): the latest picture of the channel with that band.
int64_t FullCounter(int band, int64_t current) {
  const int64_t behind =
      (current % agentsim::kCounterModulo - band + agentsim::kCounterModulo) % agentsim::kCounterModulo;
  return current - behind;
}

struct LayoutSwitch {
  int side = 0;
  double lastTileMs = -1;      // the key to the last tile's first new picture
  std::vector<double> tileMs;  // the key to each tile's first new picture, by tile
};

// Presses G once, so that the grid goes from its side to `side`, and waits until every tile with a
// channel shows a picture that its channel (by the grid's rule, the list's channel being 0)
// encoded after the key. False with a reason after kSwitchTimeoutMs.
bool SwitchLayout(BenchScreen& screen, const agentsim::Server& server, const ScreenRect& videoArea, int side,
                  int channels, int pictureWidth, int pictureHeight, LayoutSwitch* result, std::string* problem) {
  XDisplayProbe& probe = screen.Probe();
  const int tiles = std::min(side * side, channels);
  const std::vector<ScreenRect> pictures = TilePictures(videoArea, side, pictureWidth, pictureHeight);
  std::vector<int> channelOf(static_cast<size_t>(tiles));
  std::vector<int64_t> before(static_cast<size_t>(tiles));
  for (int k = 0; k < tiles; ++k) {
    channelOf[static_cast<size_t>(k)] = TileChannelIndex(0, k, channels);
    before[static_cast<size_t>(k)] = server.CurrentFrame(channelOf[static_cast<size_t>(k)]);
  }
  std::vector<int64_t> latest = before;
  std::vector<int64_t> seen(static_cast<size_t>(tiles), -1);
  int pending = tiles;
  const int64_t keyed = MonotonicNs();
  if (!probe.TypeKey(kKeyG)) {
    *problem = "the G key could not be typed";
    return false;
  }
  const int64_t done = PollUntil(
      [&] {
        std::vector<int> waiting;
        std::vector<ScreenRect> areas;
        for (int k = 0; k < tiles; ++k) {
          if (seen[static_cast<size_t>(k)] < 0) {
            waiting.push_back(k);
            areas.push_back(pictures[static_cast<size_t>(k)]);
          }
        }
        const std::vector<int> bands = probe.CountersIn(areas);
        const int64_t now = MonotonicNs();
        for (size_t j = 0; j < waiting.size(); ++j) {
          const int k = waiting[j];
          const size_t i = static_cast<size_t>(k);
          const int64_t current = server.CurrentFrame(channelOf[i]);
          // An encoder that stopped (its channel no longer watched) and started again counts from 0:
          // every picture of the new one is new, as is every picture of one that had not run at the
          // key.
          if (current < latest[i]) {
            before[i] = -1;
          }
          latest[i] = current;
          if (bands[j] >= 0 && current >= 0 && FullCounter(bands[j], current) > before[i]) {
            seen[i] = now;
            --pending;
          }
        }
        return pending == 0;
      },
      kSwitchTimeoutMs);
  if (done < 0) {
    *problem = "after G to the " + std::to_string(side) + " x " + std::to_string(side) + " grid, " +
               std::to_string(pending) + " of " + std::to_string(tiles) + " tiles showed no new picture within " +
               std::to_string(kSwitchTimeoutMs / 1000) + " s";
    return false;
  }
  result->side = side;
  result->tileMs.clear();
  for (int64_t at : seen) {
    result->tileMs.push_back(Ms(at - keyed));
  }
  result->lastTileMs = *std::max_element(result->tileMs.begin(), result->tileMs.end());
  return true;
}

// Presses G (round the cycle 1, 2, 3, 4, 1) until the grid has `wanted` as its side, each press
// timed by SwitchLayout; *side is the side after the last press.
bool CycleTo(BenchScreen& screen, const agentsim::Server& server, const ScreenRect& videoArea, int wanted, int channels,
             int pictureWidth, int pictureHeight, int* side, std::vector<LayoutSwitch>* switches,
             std::string* problem) {
  while (*side != wanted) {
    const int next = NextGridSide(*side);
    LayoutSwitch s;
    if (!SwitchLayout(screen, server, videoArea, next, channels, pictureWidth, pictureHeight, &s, problem)) {
      return false;
    }
    switches->push_back(s);
    *side = next;
    // The next press comes once the new layout has settled, as a person's would.
    SleepMs(500);
  }
  return true;
}

// The glass-to-glass latency of channel 0's pictures in `area` over `seconds`.
Latency MeasureLatency(XDisplayProbe& probe, const agentsim::Server& server, const ScreenRect& area, int seconds) {
  EncoderWatch encoder(server, 0);
  const Sampling sampling = SampleCounters(probe, area, seconds);
  encoder.Stop();
  return Match(sampling, server, agentsim::ClientKind::kAgent, encoder);
}

struct ShowingCost {
  double corePercent = 0;     // the players' utime + stime over the span, of one core
  double xserverPercent = 0;  // the X server's meanwhile
  double slowestPicturesPerSecond = 0;
  int64_t residentKiB = 0;  // the players' resident memory at the end, in all
};

int CounterDistance(int from, int to) {
  return (to - from + static_cast<int>(agentsim::kCounterModulo)) % static_cast<int>(agentsim::kCounterModulo);
}

// The CPU of the player processes (one viewer, or one ffplay per tile) over `seconds` while every
// tile's picture in `pictures` runs on; false with a reason when a player ended or a picture did
// not read at the start or the end.
bool MeasureShowing(BenchScreen& screen, const std::vector<pid_t>& players, const std::vector<ScreenRect>& pictures,
                    int seconds, const std::function<std::string()>& ended, ShowingCost* cost, std::string* problem) {
  XDisplayProbe& probe = screen.Probe();
  const auto cpuOfPlayers = [&] {
    double sum = 0;
    for (pid_t pid : players) {
      const double cpu = ProcessCpuSeconds(pid);
      if (cpu < 0) {
        return -1.0;
      }
      sum += cpu;
    }
    return sum;
  };
  const std::vector<int> first = probe.CountersIn(pictures);
  const double cpuBefore = cpuOfPlayers();
  const double xBefore = ProcessCpuSeconds(screen.Pid());
  const int64_t start = MonotonicNs();
  SleepMs(seconds * 1000);
  const double cpuAfter = cpuOfPlayers();
  const double xAfter = ProcessCpuSeconds(screen.Pid());
  const double wall = Ms(MonotonicNs() - start) / 1000.0;
  *problem = ended();
  if (!problem->empty() || cpuBefore < 0 || cpuAfter < 0) {
    *problem = "during the measurement: " + *problem;
    return false;
  }
  const std::vector<int> last = probe.CountersIn(pictures);
  double slowest = -1;
  for (size_t i = 0; i < pictures.size(); ++i) {
    if (first[i] < 0 || last[i] < 0) {
      *problem = "tile " + std::to_string(i) + "'s picture did not read at the start or the end of the measurement";
      return false;
    }
    const double rate = CounterDistance(first[i], last[i]) / wall;
    slowest = slowest < 0 ? rate : std::min(slowest, rate);
  }
  cost->corePercent = 100.0 * (cpuAfter - cpuBefore) / wall;
  cost->xserverPercent = 100.0 * (xAfter - xBefore) / wall;
  cost->slowestPicturesPerSecond = slowest;
  cost->residentKiB = 0;
  for (pid_t pid : players) {
    cost->residentKiB += std::max<int64_t>(0, ResidentKiB(pid));
  }
  return true;
}

// As many ffplay processes as `windows`, each on the raw stream of an agent-sim of its own, each
// showing it in its window; their cost over `seconds`. False with a reason.
bool MeasureFfplays(BenchScreen& screen, const std::vector<ScreenRect>& windows, int pictureWidth, int pictureHeight,
                    int seconds, ShowingCost* cost, std::string* problem) {
  std::vector<std::unique_ptr<agentsim::Server>> servers;
  std::vector<std::unique_ptr<FfplayProcess>> players;
  std::vector<ScreenRect> pictures;
  std::vector<pid_t> pids;
  for (const ScreenRect& window : windows) {
    servers.push_back(StartAgentSim(pictureWidth, pictureHeight, true, problem, 1));
    if (servers.back() == nullptr) {
      return false;
    }
    players.push_back(std::make_unique<FfplayProcess>(screen.Display(), servers.back()->RawPort(), window));
    pictures.push_back(players.back()->PictureArea(pictureWidth, pictureHeight));
    pids.push_back(players.back()->Pid());
  }
  for (size_t i = 0; i < players.size(); ++i) {
    if (!ShowLiveInFfplay(screen, *players[i], pictures[i], problem)) {
      *problem = "ffplay " + std::to_string(i) + ": " + *problem;
      return false;
    }
  }
  SleepMs(2 * kSettleMs);
  const auto ended = [&] {
    for (size_t i = 0; i < players.size(); ++i) {
      const std::string how = players[i]->Ended();
      if (!how.empty()) {
        return "ffplay " + std::to_string(i) + ": " + how;
      }
    }
    return std::string();
  };
  return MeasureShowing(screen, pids, pictures, seconds, ended, cost, problem);
}

// The viewer's cost over `seconds` with its window minimised (the benchmark acting as the window
// manager), then the window restored and every tile's picture running on again. False with a
// reason.
bool MeasureMinimised(BenchScreen& screen, ViewerProcess& viewer, const std::vector<ScreenRect>& pictures, int seconds,
                      ShowingCost* cost, std::string* problem) {
  XDisplayProbe& probe = screen.Probe();
  if (!probe.Minimise(viewer.Pid())) {
    *problem = "the viewer's window could not be minimised";
    return false;
  }
  if (PollUntil([&] { return probe.CounterIn(pictures[0]) < 0; }, kSwitchTimeoutMs) < 0) {
    *problem = "the viewer's pictures stayed on screen with its window minimised";
    probe.Restore();
    return false;
  }
  SleepMs(kSettleMs);
  const bool measured = MeasureShowing(
      screen, {viewer.Pid()}, {}, seconds, [&] { return viewer.Ended(); }, cost, problem);
  probe.Restore();
  if (!measured) {
    return false;
  }
  const std::vector<int> before = probe.CountersIn(pictures);
  const auto allRunning = [&] {
    const std::vector<int> now = probe.CountersIn(pictures);
    for (size_t i = 0; i < now.size(); ++i) {
      if (now[i] < 0 || now[i] == before[i]) {
        return false;
      }
    }
    return true;
  };
  if (PollUntil(allRunning, kSwitchTimeoutMs) < 0) {
    *problem = "not every tile showed running pictures again after the window was restored";
    return false;
  }
  return true;
}

std::string SideName(int side) {
  return side == 1 ? "the single picture" : std::to_string(side) + " x " + std::to_string(side);
}

void DescribeCost(const std::string& who, const ShowingCost& cost) {
  char text[240];
  std::snprintf(text, sizeof text,
                "  %-22s %7.2f %% of a core; the X server meanwhile %.2f %%; the slowest tile %.1f pictures/s; "
                "resident %.1f MB",
                who.c_str(), cost.corePercent, cost.xserverPercent, cost.slowestPicturesPerSecond,
                static_cast<double>(cost.residentKiB) * 1024 / kBytesPerMB);
  Line(text);
}

void BM_Grid(benchmark::State& state) {
  const int pictureWidth = static_cast<int>(state.range(0));
  const int pictureHeight = static_cast<int>(state.range(1));
  const int side = static_cast<int>(state.range(2));
  const int tiles = side * side;
  const int seconds = EnvInt("GRID_BENCH_SECONDS", 10);
  const int cpuSeconds = EnvInt("GRID_BENCH_CPU_SECONDS", 20);
  const int switchRounds = EnvInt("GRID_BENCH_SWITCHES", 3);
  BenchScreen screen(kScreenWidth, kScreenHeight);
  if (!screen.Ready()) {
    state.SkipWithError(screen.Problem().c_str());
    return;
  }
  std::string problem;
  const std::unique_ptr<agentsim::Server> server = StartAgentSim(pictureWidth, pictureHeight, false, &problem, tiles);
  if (server == nullptr) {
    state.SkipWithError(problem.c_str());
    return;
  }
  int64_t idleKiB = -1;
  int64_t singleKiB = -1;
  Latency single;
  Latency tile;
  ShowingCost ours;
  ShowingCost minimised;
  ShowingCost theirs;
  std::vector<LayoutSwitch> switches;
  ScreenRect videoArea;
  for (auto _ : state) {
    {
      ViewerSettings settings{server->Port(), tiles, 0};
      settings.windowWidth = kWindowWidth;
      settings.windowHeight = kWindowHeight;
      settings.pictureWidth = pictureWidth;
      settings.pictureHeight = pictureHeight;
      ViewerProcess viewer(screen.Display(), kScreenWidth, kScreenHeight, settings);
      videoArea = viewer.VideoArea();
      if (!OpenViewer(screen, viewer, &problem)) {
        state.SkipWithError(problem.c_str());
        return;
      }
      SleepMs(kSettleMs);
      idleKiB = ResidentKiB(viewer.Pid());
      PressConnect(screen, viewer);
      if (WaitForCounter(
              screen.Probe(), viewer.PictureArea(), [](int) { return true; }, kPictureTimeoutMs) < 0) {
        state.SkipWithError(
            ("the viewer showed no picture within 10 s of the Connect press " + viewer.Ended()).c_str());
        return;
      }
      SleepMs(kSettleMs);
      single = MeasureLatency(screen.Probe(), *server, viewer.PictureArea(), seconds);
      singleKiB = ResidentKiB(viewer.Pid());

      int now = 1;
      if (!CycleTo(screen, *server, videoArea, side, tiles, pictureWidth, pictureHeight, &now, &switches, &problem)) {
        state.SkipWithError((problem + " " + viewer.Ended()).c_str());
        return;
      }
      const std::vector<ScreenRect> pictures = TilePictures(videoArea, side, pictureWidth, pictureHeight);
      SleepMs(kSettleMs);
      tile = MeasureLatency(screen.Probe(), *server, pictures[0], seconds);
      if (single.estimate.count == 0 || tile.estimate.count == 0) {
        state.SkipWithError(single.estimate.count == 0 ? "the single picture showed no counter with a send time"
                                                       : "tile 0 showed no counter with a send time");
        return;
      }
      if (!MeasureShowing(
              screen, {viewer.Pid()}, pictures, cpuSeconds, [&] { return viewer.Ended(); }, &ours, &problem)) {
        state.SkipWithError(problem.c_str());
        return;
      }
      if (!MeasureMinimised(screen, viewer, pictures, cpuSeconds, &minimised, &problem)) {
        state.SkipWithError(problem.c_str());
        return;
      }
      // The last layout's switch again, round the cycle, as often as asked.
      for (int round = 1; round < switchRounds && side == kMaxGridSide; ++round) {
        if (!CycleTo(screen, *server, videoArea, kMaxGridSide - 1, tiles, pictureWidth, pictureHeight, &now, &switches,
                     &problem) ||
            !CycleTo(screen, *server, videoArea, kMaxGridSide, tiles, pictureWidth, pictureHeight, &now, &switches,
                     &problem)) {
          state.SkipWithError((problem + " " + viewer.Ended()).c_str());
          return;
        }
      }
      const std::string ended = viewer.Ended();
      if (!ended.empty()) {
        state.SkipWithError(ended.c_str());
        return;
      }
    }
    if (!MeasureFfplays(screen, TileAreas(videoArea, side), pictureWidth, pictureHeight, cpuSeconds, &theirs,
                        &problem)) {
      state.SkipWithError(problem.c_str());
      return;
    }
    state.SetIterationTime(static_cast<double>(2 * seconds + 3 * cpuSeconds));
  }

  const std::string size = SizeName(pictureWidth, pictureHeight);
  const std::string name =
      std::to_string(tiles) + " tiles of " + size + "p25 in " + SizeName(videoArea.width, videoArea.height);
  const double ratio = theirs.corePercent > 0 ? ours.corePercent / theirs.corePercent : 0;
  const double perTileMB =
      static_cast<double>(ours.residentKiB - idleKiB) * 1024 / kBytesPerMB / static_cast<double>(tiles);
  std::vector<double> lastSwitches;
  for (const LayoutSwitch& s : switches) {
    if (s.side == side) {
      lastSwitches.push_back(s.lastTileMs);
    }
  }
  const Spread toLayout = SpreadOf(lastSwitches);
  state.counters["viewer_core_percent"] = ours.corePercent;
  state.counters["ffplay_core_percent"] = theirs.corePercent;
  state.counters["minimised_core_percent"] = minimised.corePercent;
  state.counters["cpu_ratio"] = ratio;
  state.counters["tile_g2g_median_ms"] = tile.estimate.median;
  state.counters["single_g2g_median_ms"] = single.estimate.median;
  state.counters["resident_per_tile_mb"] = perTileMB;
  state.counters["layout_to_pictures_ms"] = toLayout.median;

  Line(name + ", " + std::to_string(cpuSeconds) + " s of CPU each, " + std::to_string(seconds) +
       " s of glass to glass each:");
  DescribeCost("viewer", ours);
  DescribeCost(std::to_string(tiles) + " ffplay", theirs);
  Line(
      Format("  viewer minimised       %7.2f %% of a core", minimised.corePercent) +
      Format(" (%.2f of its cost while shown); ", ours.corePercent > 0 ? minimised.corePercent / ours.corePercent : 0) +
      Format("the X server meanwhile %.2f %%", minimised.xserverPercent));
  Line(Format("  viewer resident: %.1f MB at layout 1 without a stream, ",
              static_cast<double>(idleKiB) * 1024 / kBytesPerMB) +
       Format("%.1f MB with the single picture, ", static_cast<double>(singleKiB) * 1024 / kBytesPerMB) +
       Format("%.1f MB with the grid", static_cast<double>(ours.residentKiB) * 1024 / kBytesPerMB));
  Describe("single picture", single);
  Describe("tile 0 of " + SideName(side), tile);
  for (const LayoutSwitch& s : switches) {
    Line("  G to " + SideName(s.side) + ": every tile's first new picture after " + Format("%.1f ms (", s.lastTileMs) +
         Format("the first tile's after %.1f ms)", *std::min_element(s.tileMs.begin(), s.tileMs.end())));
  }
  Goal("grid CPU viewer / ffplay, " + name, ratio, "", 0.6, false);
  if (pictureWidth >= 1280) {
    Goal("grid resident memory per 720p tile (MB), " + name, perTileMB, "MB", 30, false);
  }
  const double goalMs = pictureWidth >= 1280 ? 15 : 10;
  Goal("glass to glass tile 0 median, " + name, tile.estimate.median, "ms", goalMs, false);
  Goal("glass to glass tile 0 - single picture median, " + name, tile.estimate.median - single.estimate.median, "ms", 2,
       false);
  if (tiles == kMaxGridSide * kMaxGridSide) {
    Line("  G to " + std::to_string(tiles) + " tiles, every tile's first new picture: " + Describe(toLayout));
    Goal("G to every tile's first picture, median, " + name, toLayout.median, "ms", 300, false);
  }
}
BENCHMARK(BM_Grid)
    ->ArgNames({"w", "h", "side"})
    ->Args({1280, 720, 2})
    ->Args({352, 288, 4})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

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
