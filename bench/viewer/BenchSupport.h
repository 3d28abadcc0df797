// What the viewer's benchmarks share: the X server of a benchmark with its probe, waiting for what
// the screen shows, starting the viewer and pressing Connect, figures and their spread, and the
// summary of figures and goals printed once every benchmark has run. Used from the benchmark's
// own thread.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench/viewer/PlayerProcess.h"
#include "bench/viewer/XDisplayProbe.h"
#include "tests/support/XvfbServer.h"
#include "tools/agent-sim/AgentSim.h"

constexpr int kPaintTimeoutMs = 10000;
constexpr int kPictureTimeoutMs = 10000;
constexpr int kPollUs = 1000;

// A number from the environment (at least 1), or fallback when it is not set.
int EnvInt(const char* name, int fallback);
void SleepMs(int ms);
double Ms(int64_t ns);

// A line of the summary.
void Line(const std::string& text);
std::string Format(const char* format, double value);
// A figure against its goal (the figure must stay at or under `limit`, or under it when `strict`).
void Goal(const std::string& what, double value, const std::string& unit, double limit, bool strict = true);
// Prints the summary (after the benchmarks ran).
void PrintSummary();

struct Spread {
  double min = 0;
  double median = 0;
  double p90 = 0;
  double max = 0;
  size_t count = 0;
};

Spread SpreadOf(std::vector<double> values);
std::string Describe(const Spread& s);
std::string SizeName(int width, int height);

// An X server of the benchmark's own, on the leash, with the benchmark's connection to it.
class BenchScreen {
 public:
  BenchScreen(int width, int height) : m_xvfb(width, height) {
    if (!m_xvfb.Started()) {
      m_problem = m_xvfb.Problem();
      return;
    }
    m_probe = std::make_unique<XDisplayProbe>(m_xvfb.Display());
    if (!m_probe->Connected()) {
      m_problem = m_probe->Problem();
    }
    m_pid = m_probe->ServerPid();
    if (m_pid > 0) {
      child_leash::Hold(m_pid, true);
    }
  }
  ~BenchScreen() {
    m_probe.reset();
    if (m_pid > 0) {
      child_leash::Release(m_pid);
    }
  }

  bool Ready() const { return m_problem.empty(); }
  const std::string& Problem() const { return m_problem; }
  const std::string& Display() const { return m_xvfb.Display(); }
  int Width() const { return m_xvfb.Width(); }
  int Height() const { return m_xvfb.Height(); }
  pid_t Pid() const { return m_pid; }
  XDisplayProbe& Probe() { return *m_probe; }

 private:
  XvfbServer m_xvfb;
  pid_t m_pid = -1;
  std::unique_ptr<XDisplayProbe> m_probe;
  std::string m_problem;
};

// Checks condition every pollUs until it holds: the monotonic time of the check that found it, or
// -1 after timeoutMs.
int64_t PollUntil(const std::function<bool()>& condition, int timeoutMs, int pollUs = kPollUs);

// A started, painted viewer; false with a reason for SkipWithError.
bool OpenViewer(BenchScreen& screen, ViewerProcess& viewer, std::string* problem);
// Presses Connect with the pointer: the time the press (and release) went to the X server.
int64_t PressConnect(BenchScreen& screen, const ViewerProcess& viewer);
// Waits until the area shows a counter that `accept`s: the time it was seen, -1 after timeoutMs.
int64_t WaitForCounter(XDisplayProbe& probe, const ScreenRect& area, const std::function<bool(int)>& accept,
                       int timeoutMs, int* counter = nullptr);
// A painted viewer, Connect pressed and its first picture on screen; false with a reason.
bool ShowLiveInViewer(BenchScreen& screen, ViewerProcess& viewer, std::string* problem);
// ffplay with its first picture on screen in `area`; false with a reason.
bool ShowLiveInFfplay(BenchScreen& screen, FfplayProcess& ffplay, const ScreenRect& area, std::string* problem);

// A started agent-sim on 127.0.0.1 with the account demo:demo, `channels` channels of the test
// picture at width x height and 25 pictures a second (512 kbit/s, 2048 at 720p, 4096 at 1080p),
// and its raw stream when `rawStream`; null with a reason in *error.
std::unique_ptr<agentsim::Server> StartAgentSim(int width, int height, bool rawStream, std::string* error,
                                                int channels = 4);
