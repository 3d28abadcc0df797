// BM_FallingBehind: a viewer that cannot keep up. The real corvina-player held to part of a core
// (CpuLeash: VIEWER_BENCH_CORE_PERCENT, default 25) against agent-sim at 1920x1080 and 100 pictures
// a second with an IDR picture every 100 (one group of pictures a second), on a 480 x 640 screen.
// Every 100 ms the picture on screen is read and its delay taken (now minus agent-sim's send time
// of that picture), with the viewer's resident memory, for VIEWER_BENCH_BEHIND_SECONDS (20). Goals:
// the delay bounded by about one group of pictures (its largest value after the first 3 s at most
// 1.5 times the group's duration) and the resident memory flat (at most 4 MiB more at the end than
// at 3 s). Part of viewer_bench, whose summary prints its figures.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bench/viewer/BenchSupport.h"
#include "bench/viewer/CpuLeash.h"
#include "bench/viewer/PlayerProcess.h"
#include "bench/viewer/ProcessCpu.h"
#include "tools/agent-sim/AgentSim.h"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kFps = 100;
constexpr int kGop = 100;
constexpr int kScreenWidth = 480;
constexpr int kScreenHeight = 640;
constexpr int kSampleMs = 100;
constexpr double kWarmUpSeconds = 3;

struct Sample {
  double atSeconds = 0;
  double delaySeconds = -1;  // -1: the picture did not read or had no send time
  int64_t residentKiB = -1;
};

// The median delay of the samples in the second before `atSeconds`; -1 when none.
double DelayAround(const std::vector<Sample>& samples, double atSeconds) {
  std::vector<double> delays;
  for (const Sample& s : samples) {
    if (s.atSeconds > atSeconds - 1 && s.atSeconds <= atSeconds && s.delaySeconds >= 0) {
      delays.push_back(s.delaySeconds);
    }
  }
  return delays.empty() ? -1 : SpreadOf(delays).median;
}

void BM_FallingBehind(benchmark::State& state) {
  const int seconds = std::max(5, EnvInt("VIEWER_BENCH_BEHIND_SECONDS", 20));
  const double share = std::min(100, EnvInt("VIEWER_BENCH_CORE_PERCENT", 25)) / 100.0;
  BenchScreen screen(kScreenWidth, kScreenHeight);
  if (!screen.Ready()) {
    state.SkipWithError(screen.Problem().c_str());
    return;
  }
  agentsim::Options options;
  options.users = {{"demo", "demo"}};
  options.width = kWidth;
  options.height = kHeight;
  options.fps = kFps;
  options.gop = kGop;
  options.bitrateKbps = 8192;
  options.logToStandardError = false;
  agentsim::Server server(options);
  std::string problem;
  if (!server.Start(&problem)) {
    state.SkipWithError(problem.c_str());
    return;
  }

  std::vector<Sample> samples;
  double encodedPerSecond = 0;
  double stoppedFraction = 0;
  for (auto _ : state) {
    ViewerProcess viewer(screen.Display(), kScreenWidth, kScreenHeight, ViewerSettings{server.Port(), 4, 0});
    if (!ShowLiveInViewer(screen, viewer, &problem)) {
      state.SkipWithError(problem.c_str());
      return;
    }
    const ScreenRect area = viewer.VideoArea();
    const int64_t framesBefore = server.CurrentFrame(0);
    const int64_t start = MonotonicNs();
    {
      CpuLeash leash(viewer.Pid(), share);
      for (int64_t next = start; next < start + int64_t{seconds} * 1000000000; next += kSampleMs * 1000000) {
        PollUntil([&] { return MonotonicNs() >= next; }, kSampleMs * 2);
        Sample sample;
        sample.atSeconds = Ms(MonotonicNs() - start) / 1000.0;
        const int counter = screen.Probe().CounterIn(area);
        const int64_t now = MonotonicNs();
        if (counter >= 0) {
          const int64_t sent = server.SendTimeNs(agentsim::ClientKind::kAgent, static_cast<uint32_t>(counter));
          if (sent >= 0) {
            sample.delaySeconds = Ms(now - sent) / 1000.0;
          }
        }
        sample.residentKiB = ResidentKiB(viewer.Pid());
        samples.push_back(sample);
      }
      stoppedFraction = leash.StoppedFraction();
    }
    const double wall = Ms(MonotonicNs() - start) / 1000.0;
    encodedPerSecond = static_cast<double>(server.CurrentFrame(0) - framesBefore) / wall;
    const std::string ended = viewer.Ended();
    if (!ended.empty()) {
      state.SkipWithError(("during the measurement: " + ended).c_str());
      return;
    }
    viewer.Stop();
    state.SetIterationTime(wall);
  }

  double largest = 0;
  int64_t residentAtWarmUp = -1;
  int64_t residentAtEnd = -1;
  size_t read = 0;
  for (const Sample& s : samples) {
    if (s.delaySeconds >= 0) {
      ++read;
    }
    if (s.atSeconds >= kWarmUpSeconds) {
      largest = std::max(largest, s.delaySeconds);
      if (residentAtWarmUp < 0) {
        residentAtWarmUp = s.residentKiB;
      }
    }
    if (s.residentKiB >= 0) {
      residentAtEnd = s.residentKiB;
    }
  }
  const double gopSeconds = static_cast<double>(kGop) / kFps;
  const double growthMiB = static_cast<double>(residentAtEnd - residentAtWarmUp) / 1024.0;
  state.counters["delay_max_s"] = largest;
  state.counters["rss_growth_mib"] = growthMiB;
  Line("falling behind: 1920x1080 at " + std::to_string(kFps) + " fps, GOP " + std::to_string(kGop) + " (" +
       Format("%.2f", gopSeconds) + " s), the viewer held to " + Format("%.0f", share * 100) +
       " % of a core (stopped " + Format("%.0f", stoppedFraction * 100) + " % of the time), agent-sim encoding " +
       Format("%.1f", encodedPerSecond) + " pictures/s; " + std::to_string(read) + " of " +
       std::to_string(samples.size()) + " samples read");
  std::string delays = "  delay of the picture on screen:";
  std::string memory = "  the viewer's resident memory:";
  for (double at = 5; at <= seconds + 0.01; at += 5) {
    delays += " " + Format("%.0f", at) + " s " + Format("%.2f", DelayAround(samples, at)) + " s;";
    for (const Sample& s : samples) {
      if (s.atSeconds >= at - 0.1) {
        memory +=
            " " + Format("%.0f", at) + " s " + Format("%.1f", static_cast<double>(s.residentKiB) / 1024.0) + " MiB;";
        break;
      }
    }
  }
  Line(delays + " largest after " + Format("%.0f", kWarmUpSeconds) + " s " + Format("%.2f", largest) + " s");
  Line(memory + " from " + Format("%.0f", kWarmUpSeconds) + " s to the end " + Format("%+.1f", growthMiB) + " MiB");
  Goal("falling behind: largest delay after 3 s (about one GOP)", largest, "s", 1.5 * gopSeconds, false);
  Goal("falling behind: resident memory growth from 3 s on", growthMiB, "MiB", 4, false);
}
BENCHMARK(BM_FallingBehind)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
