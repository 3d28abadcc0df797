/*
 * Waiting here rests on PollUntil, which turns a condition into the monotonic time at which it was
 * seen to hold; WaitForCounter adds the reading of a picture's counter, and the Show functions add
 * a reason when no picture comes. A viewer is opened and painted before Connect is pressed, and a
 * counter is awaited after that. Figures go through SpreadOf and Describe to text, and Line and
 * Goal append to one unlocked list that PrintSummary writes out at the end.
 */
#include "bench/viewer/BenchSupport.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

// An empty variable counts as unset. Text that is not a number reads as 0 and so becomes 1, as do
// "0" and "-5"; the fallback is returned as given, without that lower bound.
int EnvInt(const char* name, int fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? std::max(1, std::atoi(value)) : fallback;
}

void SleepMs(int ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

double Ms(int64_t ns) {
  return static_cast<double>(ns) / 1e6;
}

namespace {

// The summary printed after the benchmarks, in the order the figures came.
std::vector<std::string> g_summary;

}  // namespace

void Line(const std::string& text) {
  g_summary.push_back(text);
}

std::string Format(const char* format, double value) {
  // The format must take exactly one double, and text beyond 63 characters is cut off.
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

void Goal(const std::string& what, double value, const std::string& unit, double limit, bool strict) {
  // At a limit of 4, a value of exactly 4.0 misses a strict goal and passes the other kind.
  const bool pass = strict ? value < limit : value <= limit;
  char text[256];
  std::snprintf(text, sizeof text, "  %-58s %9.3f %-3s goal %s %.2f  %s", what.c_str(), value, unit.c_str(),
                strict ? "<" : "<=", limit, pass ? "PASS" : "MISS");
  Line(text);
}

Spread SpreadOf(std::vector<double> values) {
  Spread s;
  if (values.empty()) {
    return s;
  }
  std::sort(values.begin(), values.end());
  // Picks the nearest sample and does not interpolate. With 10 values, p 0.5 gives 4.5 + 0.5,
  // index 5, the upper of the middle two; p 0.9 gives 8.1 + 0.5, cut to index 8.
  const auto at = [&](double p) {
    return values[std::min(values.size() - 1, static_cast<size_t>(p * static_cast<double>(values.size() - 1) + 0.5))];
  };
  s.min = values.front();
  s.median = at(0.5);
  s.p90 = at(0.9);
  s.max = values.back();
  s.count = values.size();
  return s;
}

std::string Describe(const Spread& s) {
  char text[160];
  std::snprintf(text, sizeof text, "min %.1f  median %.1f  p90 %.1f  max %.1f ms (%zu)", s.min, s.median, s.p90, s.max,
                s.count);
  return text;
}

std::string SizeName(int width, int height) {
  return std::to_string(width) + "x" + std::to_string(height);
}

// The deadline is looked at before the condition, so a timeout of 0 gives -1 without a check. The
// time returned is read after the condition came true, so it includes what that check took.
int64_t PollUntil(const std::function<bool()>& condition, int timeoutMs, int pollUs) {
  const int64_t deadline = MonotonicNs() + int64_t{timeoutMs} * 1000000;
  auto next = std::chrono::steady_clock::now();
  while (MonotonicNs() < deadline) {
    if (condition()) {
      return MonotonicNs();
    }
    // Steps from the previous target, not from now, so the time a check takes does not lengthen
    // the period. After a slow check the sleep returns at once until the schedule is caught up.
    next += std::chrono::microseconds(pollUs);
    std::this_thread::sleep_until(next);
  }
  return -1;
}

bool OpenViewer(BenchScreen& screen, ViewerProcess& viewer, std::string* problem) {
  if (!viewer.Started()) {
    *problem = "corvina-player did not start";
    return false;
  }
  if (PollUntil([&] { return viewer.ShowsPaintedWindow(screen.Probe()); }, kPaintTimeoutMs) < 0) {
    *problem = "the viewer's window was not painted within 10 s " + viewer.Ended();
    return false;
  }
  return true;
}

int64_t PressConnect(BenchScreen& screen, const ViewerProcess& viewer) {
  const ScreenPoint button = viewer.ConnectButton();
  screen.Probe().MovePointer(button.x, button.y);
  SleepMs(50);
  // Taken before the click is sent, so a latency counted from it includes the sending.
  const int64_t pressed = MonotonicNs();
  return screen.Probe().ClickLeftButton() ? pressed : -1;
}

int64_t WaitForCounter(XDisplayProbe& probe, const ScreenRect& area, const std::function<bool(int)>& accept,
                       int timeoutMs, int* counter) {
  // Holds the latest reading even when the wait times out: -1 if that one failed, or a counter
  // that was refused. Callers must judge success by the returned time.
  int seen = -1;
  const int64_t at = PollUntil(
      [&] {
        seen = probe.CounterIn(area);
        return seen >= 0 && accept(seen);
      },
      timeoutMs);
  if (counter != nullptr) {
    *counter = seen;
  }
  return at;
}

bool ShowLiveInViewer(BenchScreen& screen, ViewerProcess& viewer, std::string* problem) {
  if (!OpenViewer(screen, viewer, problem)) {
    return false;
  }
  SleepMs(300);
  PressConnect(screen, viewer);
  if (WaitForCounter(
          screen.Probe(), viewer.PictureArea(), [](int) { return true; }, kPictureTimeoutMs) < 0) {
    *problem = "the viewer showed no picture within 10 s of the Connect press " + viewer.Ended();
    return false;
  }
  return true;
}

bool ShowLiveInFfplay(BenchScreen& screen, FfplayProcess& ffplay, const ScreenRect& area, std::string* problem) {
  constexpr int kFfplayTimeoutMs = 15000;
  // An ffplay that did not start skips the wait and gives the same message.
  if (!ffplay.Started() || WaitForCounter(
                               screen.Probe(), area, [](int) { return true; }, kFfplayTimeoutMs) < 0) {
    *problem = "ffplay showed no picture within 15 s " + ffplay.Ended();
    return false;
  }
  return true;
}

std::unique_ptr<agentsim::Server> StartAgentSim(int width, int height, bool rawStream, std::string* error,
                                                int channels) {
  agentsim::Options options;
  options.users = {{"demo", "demo"}};
  options.channels = channels;
  options.width = width;
  options.height = height;
  options.fps = 25;
  options.bitrateKbps = width >= 1920 ? 4096 : width >= 1280 ? 2048 : 512;
  options.rawPort = rawStream ? 0 : -1;
  options.logToStandardError = false;
  auto server = std::make_unique<agentsim::Server>(options);
  if (!server->Start(error)) {
    return nullptr;
  }
  return server;
}

// The list is not cleared, so a second call would print the same lines again.
void PrintSummary() {
  if (!g_summary.empty()) {
    std::printf("\nviewer results:\n");
    for (const std::string& line : g_summary) {
      std::printf("%s\n", line.c_str());
    }
  }
}
