// long_run_bench: the viewer for a long time, then reconnected a thousand times, then through a
// hundred restarts of its server, with its resident memory, open descriptors and threads sampled
// all along:
//
//   1. the hour: the viewer (the normal build's) shows 720p from agent-sim (in this process) in the
//      layout asked for (the layout key G pressed that many times) for --hour-seconds;
//   2. the reconnects: agent-sim closes every connection after --close-after packets (a few
//      seconds), and each close is answered with Connect (the C key, through the X server) at once,
//      --reconnects times;
//   3. the restarts: agent-sim without a fault, stopped and started again on the same port
//      --restarts times; the viewer comes back by itself ("keep reconnecting" on), and the picture
//      is read back from the screen (agent-sim's counter band) after each.
//
// Every --sample-seconds (10) it reads VmRSS of /proc/PID/status and counts /proc/PID/fd and
// /proc/PID/task; after every reconnect and restart, once the picture is back, it counts the
// descriptors and threads again and compares them with the first cycle's. It writes the samples as
// CSV and draws them as a PNG (three panels against the minutes, the phases marked), then prints
// each goal with PASS or MISS:
//   - resident memory grows by less than 2 MB from the first minute to the end of the hour,
//   - descriptors and threads after every reconnect and every restart equal the first cycle's,
//   - the picture comes back after every restart.
// The exit status is 0 when every goal is met.
//
// The screen is an Xvfb of its own (480 x 640, no window manager); the viewer's settings, documents
// and caches are folders of its own. Runs on its own thread; the sampler has one of its own.
#include <QApplication>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/viewer/ProcessCpu.h"
#include "foundation/Lock.h"
#include "tests/soak/SoakViewer.h"
#include "tests/support/LoopbackPeer.h"
#include "tests/support/gui/GuiTestSession.h"
#include "tools/agent-sim/AgentSim.h"
#include "ui/MainWindowLayout.h"

extern "C" {
#include <libavutil/log.h>
}

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kScreenWidth = 480;
constexpr int kScreenHeight = 640;
constexpr int kPictureTimeoutMs = 60000;
constexpr int kLoginTimeoutMs = 60000;
// A restart's stream flows this long before the next one, so that the viewer's reconnect count
// starts again from zero (it does after five seconds of pictures).
constexpr int kStableMs = 6000;
constexpr int kRestartPauseMs = 300;
// How long after the picture is back the descriptors and threads are counted.
constexpr int kSettleMs = 500;
constexpr int64_t kGrowthGoalKiB = 2000 * 1000 / 1024;  // 2 MB

struct Options {
  int hourSeconds = 3600;
  int reconnects = 1000;
  int restarts = 100;
  int sampleSeconds = 10;
  int closeAfterPackets = 50;
  std::string layout = "2x2";
  std::string csv = "long-run.csv";
  std::string png = "long-run.png";
  std::string bundle = CORVINA_BENCH_BUNDLE_DIR;
  std::string replot;  // a CSV file of an earlier run, drawn again into --png
};

constexpr char kUsage[] =
    "Usage: long_run_bench [--hour-seconds N] [--reconnects N] [--restarts N] [--layout 1|2x2|3x3|4x4]\n"
    "                      [--sample-seconds N] [--close-after PACKETS] [--csv FILE] [--png FILE]\n"
    "                      [--bundle DIR]\n"
    "       long_run_bench --replot FILE.csv [--png FILE] [--layout L --hour-seconds N ...]\n"
    "The viewer showing 720p in the layout for the hour (default 3600 s, 2x2), then reconnected N\n"
    "times (default 1000; agent-sim closing every connection after PACKETS packets, default 50,\n"
    "answered with Connect), then N restarts of agent-sim on the same port (default 100): resident\n"
    "memory, open descriptors and threads sampled every 10 s into FILE.csv and drawn into FILE.png\n"
    "(default long-run.csv and long-run.png in the current folder), and the goals with PASS or MISS.\n"
    "--replot draws the samples of an earlier run's CSV file again (the other options name the run\n"
    "in the plot's title) and runs nothing.\n";

struct Sample {
  double seconds = 0;  // since the viewer started
  std::string phase;
  int64_t residentKiB = -1;
  int descriptors = -1;
  int threads = -1;
};

int EntriesIn(const std::string& folder) {
  std::error_code error;
  int n = 0;
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    ++n;
  }
  return error && n == 0 ? -1 : n;
}

Sample SampleOf(pid_t pid) {
  Sample sample;
  sample.residentKiB = ResidentKiB(pid);
  sample.descriptors = EntriesIn("/proc/" + std::to_string(pid) + "/fd");
  sample.threads = EntriesIn("/proc/" + std::to_string(pid) + "/task");
  return sample;
}

// Samples the viewer every period on a thread of its own, labelled with the phase the run is in.
class Sampler {
 public:
  Sampler(pid_t pid, int periodSeconds, Clock::time_point zero) : m_pid(pid), m_period(periodSeconds), m_zero(zero) {
    m_thread = std::thread([this] { Run(); });
  }
  ~Sampler() {
    m_stop.store(true);
    m_thread.join();
  }
  void SetPhase(const std::string& phase) EXCLUDES(m_lock) {
    LockGuard guard(m_lock);
    m_phase = phase;
  }
  std::vector<Sample> Samples() const EXCLUDES(m_lock) {
    LockGuard guard(m_lock);
    return m_samples;
  }

 private:
  void Run() {
    Clock::time_point next = Clock::now();
    while (!m_stop.load()) {
      if (Clock::now() >= next) {
        Sample sample = SampleOf(m_pid);
        sample.seconds = std::chrono::duration<double>(Clock::now() - m_zero).count();
        LockGuard guard(m_lock);
        sample.phase = m_phase;
        m_samples.push_back(sample);
        next += std::chrono::seconds(m_period);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }

  const pid_t m_pid;
  const int m_period;
  const Clock::time_point m_zero;
  std::atomic<bool> m_stop{false};
  mutable Lock m_lock;
  std::string m_phase GUARDED_BY(m_lock) = "start";
  std::vector<Sample> m_samples GUARDED_BY(m_lock);
  std::thread m_thread;
};

// Descriptors and threads after each cycle, against the first cycle's.
struct CycleCounts {
  std::vector<std::pair<int, int>> counts;  // descriptors, threads
  int Differing(bool threads) const {
    int n = 0;
    for (const auto& c : counts) {
      n += (threads ? c.second != counts.front().second : c.first != counts.front().first) ? 1 : 0;
    }
    return n;
  }
  std::string Seen(bool threads) const {
    std::map<int, int> values;
    for (const auto& c : counts) {
      ++values[threads ? c.second : c.first];
    }
    std::string text;
    for (const auto& [value, times] : values) {
      text += (text.empty() ? "" : ", ") + std::to_string(value) + " x" + std::to_string(times);
    }
    return text;
  }
};

int GridSide(const std::string& layout) {
  if (layout == "1") {
    return 1;
  }
  if (layout.size() == 3 && layout[1] == 'x' && layout[0] == layout[2] && layout[0] >= '2' && layout[0] <= '4') {
    return layout[0] - '0';
  }
  return 0;
}

bool ParseOptions(int argc, char** argv, Options* o) {
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    if (word == "--help" || word == "-h") {
      std::fputs(kUsage, stdout);
      std::exit(0);
    }
    if (i + 1 >= argc) {
      return false;
    }
    const std::string value = argv[++i];
    if (word == "--hour-seconds") {
      o->hourSeconds = std::atoi(value.c_str());
    } else if (word == "--reconnects") {
      o->reconnects = std::atoi(value.c_str());
    } else if (word == "--restarts") {
      o->restarts = std::atoi(value.c_str());
    } else if (word == "--sample-seconds") {
      o->sampleSeconds = std::max(1, std::atoi(value.c_str()));
    } else if (word == "--close-after") {
      o->closeAfterPackets = std::max(1, std::atoi(value.c_str()));
    } else if (word == "--layout") {
      o->layout = value;
    } else if (word == "--csv") {
      o->csv = value;
    } else if (word == "--png") {
      o->png = value;
    } else if (word == "--bundle") {
      o->bundle = value;
    } else if (word == "--replot") {
      o->replot = value;
    } else {
      return false;
    }
  }
  return o->hourSeconds > 0 && o->reconnects >= 0 && o->restarts >= 0 && GridSide(o->layout) > 0;
}

class LongRun {
 public:
  explicit LongRun(const Options& options) : m_o(options), m_gui(kScreenWidth, kScreenHeight) {}
  int Go();
  // Draws the samples of m_o.replot again into m_o.png, each phase marked where its first sample
  // lies and the end at the last; 1 when the file cannot be read.
  int Replot();

 private:
  bool StartServer(agentsim::Fault fault);
  // The counter band in the video area, or in the first tile of the layout's grid; -1 when none reads.
  int Counter();
  // Waits until the screen shows a counter that is not `before`: the time it took, -1 after timeoutMs.
  double WaitForPicture(int before, int timeoutMs);
  bool WaitForEventCount(const std::string& text, int count, int timeoutMs);
  bool Key(const std::string& key) { return m_gui.Xdotool({"key", key}); }
  void Line(const std::string& text) {
    std::printf("%s\n", text.c_str());
    std::fflush(stdout);
  }
  void Goal(const std::string& what, bool met) {
    Line(what + "   " + (met ? "PASS" : "MISS"));
    m_allMet = m_allMet && met;
  }
  std::pair<int, int> CountsNow();
  void WriteCsv(const std::vector<Sample>& samples);
  // The resident memory at the end of each phase, a figure without a goal.
  void PhaseEnds(const std::vector<Sample>& samples);
  void DrawPlot(const std::vector<Sample>& samples);

  const Options m_o;
  GuiTestSession m_gui;
  const MainWindowLayout m_layout = MainWindowLayout::Compute(kScreenWidth, kScreenHeight);
  uint16_t m_port = 0;
  std::unique_ptr<agentsim::Server> m_server;
  std::unique_ptr<SoakViewer> m_viewer;
  std::vector<std::pair<double, std::string>> m_phaseStarts;  // minutes
  Clock::time_point m_zero;
  bool m_allMet = true;
};

bool LongRun::StartServer(agentsim::Fault fault) {
  if (m_server) {
    m_server->Stop();
  }
  agentsim::Options options;
  options.users = {{"demo", "demo"}};
  options.logToStandardError = false;
  options.port = m_port;
  options.width = 1280;
  options.height = 720;
  options.fps = 25;
  options.bitrateKbps = 2048;
  options.channels = 16;
  options.fault = fault;
  m_server = std::make_unique<agentsim::Server>(options);
  std::string problem;
  for (int attempt = 0; attempt < 50; ++attempt) {
    if (m_server->Start(&problem)) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  Line("agent-sim did not start on port " + std::to_string(m_port) + ": " + problem);
  return false;
}

int LongRun::Counter() {
  const QImage screen = m_gui.GrabScreen();
  const LayoutRect& v = m_layout.video;
  const int side = GridSide(m_o.layout);
  for (const QRect& area :
       {QRect(v.left, v.top, v.Width(), v.Height()), QRect(v.left, v.top, v.Width() / side, v.Height() / side)}) {
    const std::vector<uint8_t> luma = LumaOf(screen, area);
    if (static_cast<int>(luma.size()) == area.width() * area.height()) {
      const int counter = agentsim::ReadFrameCounter(luma.data(), area.width(), area.height(), area.width());
      if (counter >= 0) {
        return counter;
      }
    }
  }
  return -1;
}

double LongRun::WaitForPicture(int before, int timeoutMs) {
  const Clock::time_point start = Clock::now();
  while (Clock::now() - start < std::chrono::milliseconds(timeoutMs)) {
    const int counter = Counter();
    if (counter >= 0 && counter != before) {
      return std::chrono::duration<double>(Clock::now() - start).count();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return -1;
}

bool LongRun::WaitForEventCount(const std::string& text, int count, int timeoutMs) {
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (m_server->CountEvents(text) < count) {
    if (Clock::now() >= deadline || m_viewer->Ended(0)) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

std::pair<int, int> LongRun::CountsNow() {
  std::this_thread::sleep_for(std::chrono::milliseconds(kSettleMs));
  const Sample s = SampleOf(m_viewer->Pid());
  return {s.descriptors, s.threads};
}

int LongRun::Go() {
  if (!m_gui.Ready()) {
    Line("no X server: " + m_gui.Problem());
    return 1;
  }
  m_port = UnusedLoopbackPort();
  if (!StartServer({})) {
    return 1;
  }
  m_viewer = std::make_unique<SoakViewer>(m_o.bundle);
  SoakViewerSettings settings;
  settings.port = m_port;
  settings.channels = 16;
  settings.keepReconnecting = true;
  // The dump would write a gigabyte an hour at 720p; the memory is the subject here.
  settings.streamDump = false;
  std::string problem;
  m_zero = Clock::now();
  if (!m_viewer->Start(m_gui.Display(), settings, &problem)) {
    Line(problem);
    return 1;
  }
  if (!m_gui.ProcessUntil([&] { return !m_gui.VisibleWindowsOf(m_viewer->Pid()).empty(); }, 60000)) {
    Line("the viewer's window did not come up");
    return 1;
  }
  Sampler sampler(m_viewer->Pid(), m_o.sampleSeconds, m_zero);
  const auto phase = [&](const std::string& name) {
    sampler.SetPhase(name);
    m_phaseStarts.emplace_back(std::chrono::duration<double>(Clock::now() - m_zero).count() / 60, name);
  };
  const int presses = GridSide(m_o.layout) - 1;
  Line("long run: the hour " + std::to_string(m_o.hourSeconds) + " s, " + std::to_string(m_o.reconnects) +
       " reconnects, " + std::to_string(m_o.restarts) + " restarts; layout " + m_o.layout + " (G pressed " +
       std::to_string(presses) + " times), 1280x720 at 25 fps, viewer from " + m_o.bundle);
  for (int i = 0; i < presses; ++i) {
    Key("g");
  }
  const LayoutRect& button = m_layout.connectButton;
  m_gui.Xdotool({"mousemove", std::to_string((button.left + button.right) / 2),
                 std::to_string((button.top + button.bottom) / 2), "click", "1"});
  if (WaitForPicture(-1, kPictureTimeoutMs) < 0) {
    Line("no picture after Connect");
    return 1;
  }

  // 1. The hour, with a look at the picture every minute.
  phase("hour");
  const Clock::time_point hourStart = Clock::now();
  int stalls = 0;
  int last = Counter();
  while (Clock::now() - hourStart < std::chrono::seconds(m_o.hourSeconds) && !m_viewer->Ended(0)) {
    std::this_thread::sleep_for(std::chrono::seconds(std::min(60, m_o.hourSeconds)));
    const int now = Counter();
    stalls += now < 0 || now == last ? 1 : 0;
    last = now;
  }
  const std::vector<Sample> hourSamples = sampler.Samples();

  // 2. The reconnects: every connection closed by the server after a few seconds, each answered
  // with Connect.
  phase("reconnects");
  agentsim::Fault closing;
  closing.mode = agentsim::Fault::Mode::kCloseAfter;
  closing.value = m_o.closeAfterPackets;
  CycleCounts reconnectCounts;
  int reconnectsDone = 0;
  if (m_o.reconnects > 0 && StartServer(closing)) {
    // The viewer comes back to the new server by itself; then each close gets a Connect.
    for (int i = 1; i <= m_o.reconnects; ++i) {
      if (!WaitForEventCount("accepted", i, kLoginTimeoutMs)) {
        Line("reconnect " + std::to_string(i) + ": no login within 60 s");
        break;
      }
      if (WaitForPicture(-1, 10000) >= 0) {
        reconnectCounts.counts.push_back(CountsNow());
      }
      if (!WaitForEventCount(": disconnect", i, kLoginTimeoutMs)) {
        Line("reconnect " + std::to_string(i) + ": the connection did not end");
        break;
      }
      Key("c");
      reconnectsDone = i;
      if (i % 100 == 0) {
        Line("  " + std::to_string(i) + " reconnects");
      }
    }
  }

  // 3. The restarts of a server without faults on the same port.
  phase("restarts");
  CycleCounts restartCounts;
  std::vector<double> backAfter;
  int restartsBack = 0;
  if (m_o.restarts > 0 && StartServer({})) {
    Key("c");
    for (int i = 0; i <= m_o.restarts; ++i) {
      const double back = WaitForPicture(-1, kPictureTimeoutMs);
      if (i > 0) {
        if (back < 0) {
          Line("restart " + std::to_string(i) + ": no picture within 60 s");
        } else {
          ++restartsBack;
          backAfter.push_back(back + kRestartPauseMs / 1000.0);
        }
      }
      if (back >= 0) {
        restartCounts.counts.push_back(CountsNow());
      }
      if (i == m_o.restarts) {
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(kStableMs));
      m_server->Stop();
      std::this_thread::sleep_for(std::chrono::milliseconds(kRestartPauseMs));
      if (!StartServer({})) {
        break;
      }
    }
  }
  phase("end");
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const std::vector<Sample> samples = sampler.Samples();

  // The viewer's end, as a user's SIGTERM.
  bool endedWell = false;
  if (!m_viewer->Ended(0)) {
    m_viewer->Signal(SIGTERM);
    endedWell = m_viewer->Ended(10000) && m_viewer->ExitStatus() == 0;
    if (!m_viewer->Ended(0)) {
      m_viewer->Kill();
    }
  }
  m_server->Stop();

  WriteCsv(samples);
  DrawPlot(samples);

  // The goals.
  const Sample* first = nullptr;
  const Sample* end = nullptr;
  for (const Sample& s : hourSamples) {
    if (s.phase != "hour") {
      continue;
    }
    const double sinceHour = s.seconds - m_phaseStarts.front().first * 60;
    if (first == nullptr && sinceHour >= std::min(60.0, m_o.hourSeconds / 2.0)) {
      first = &s;
    }
    end = &s;
  }
  char text[512];
  if (first != nullptr && end != nullptr && first != end) {
    const int64_t growth = end->residentKiB - first->residentKiB;
    std::snprintf(text, sizeof text,
                  "resident memory: %.1f MiB after the first minute, %.1f MiB at the end of the hour: %+lld KiB "
                  "(goal under 2 MB, %lld KiB)",
                  first->residentKiB / 1024.0, end->residentKiB / 1024.0, static_cast<long long>(growth),
                  static_cast<long long>(kGrowthGoalKiB));
    Goal(text, growth < kGrowthGoalKiB);
  } else {
    Goal("resident memory: too few samples in the hour (make it longer than two samples)", false);
  }
  Goal("picture advancing at every minute of the hour: " + std::to_string(stalls) + " stalls", stalls == 0);
  const auto cycleGoals = [&](const char* what, const CycleCounts& counts, int wanted) {
    for (bool threads : {false, true}) {
      const char* kind = threads ? "threads" : "descriptors";
      if (counts.counts.empty()) {
        Goal(std::string(kind) + " after every " + what + ": none measured", wanted == 0);
        continue;
      }
      const int value = threads ? counts.counts.front().second : counts.counts.front().first;
      Goal(std::string(kind) + " after each of " + std::to_string(counts.counts.size()) + " " + what + "s: first " +
               std::to_string(value) + ", " + std::to_string(counts.Differing(threads)) + " differ (seen " +
               counts.Seen(threads) + ")",
           counts.Differing(threads) == 0 && static_cast<int>(counts.counts.size()) >= wanted);
    }
  };
  Goal("reconnects done: " + std::to_string(reconnectsDone) + " of " + std::to_string(m_o.reconnects),
       reconnectsDone == m_o.reconnects);
  cycleGoals("reconnect", reconnectCounts, m_o.reconnects);
  cycleGoals("restart", restartCounts, m_o.restarts + (m_o.restarts > 0 ? 1 : 0));
  std::sort(backAfter.begin(), backAfter.end());
  std::snprintf(text, sizeof text, "picture back after %d of %d restarts (median %.1f s, slowest %.1f s)", restartsBack,
                m_o.restarts, backAfter.empty() ? 0.0 : backAfter[backAfter.size() / 2],
                backAfter.empty() ? 0.0 : backAfter.back());
  Goal(text, restartsBack == m_o.restarts);
  Goal("the viewer lived to the end and ended with status 0 within 10 s of SIGTERM", endedWell);
  PhaseEnds(samples);
  Line("samples: " + m_o.csv + "  plot: " + m_o.png);
  const std::string errors = m_viewer->Errors();
  if (!errors.empty()) {
    Line("the viewer's standard error (last part):\n" + errors.substr(errors.size() > 4000 ? errors.size() - 4000 : 0));
  }
  return m_allMet ? 0 : 1;
}

int LongRun::Replot() {
  std::ifstream in(m_o.replot);
  std::string line;
  if (!in || !std::getline(in, line)) {
    std::fprintf(stderr, "long_run_bench: cannot read %s\n", m_o.replot.c_str());
    return 1;
  }
  std::vector<Sample> samples;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    Sample s;
    std::string seconds, resident, descriptors, threads;
    if (!std::getline(fields, seconds, ',') || !std::getline(fields, s.phase, ',') ||
        !std::getline(fields, resident, ',') || !std::getline(fields, descriptors, ',') ||
        !std::getline(fields, threads)) {
      continue;
    }
    s.seconds = std::atof(seconds.c_str());
    s.residentKiB = std::atoll(resident.c_str());
    s.descriptors = std::atoi(descriptors.c_str());
    s.threads = std::atoi(threads.c_str());
    if (s.phase != "start" && (samples.empty() || samples.back().phase != s.phase)) {
      m_phaseStarts.emplace_back(s.seconds / 60, s.phase);
    }
    samples.push_back(s);
  }
  if (samples.empty()) {
    std::fprintf(stderr, "long_run_bench: no samples in %s\n", m_o.replot.c_str());
    return 1;
  }
  m_phaseStarts.emplace_back(samples.back().seconds / 60, "end");
  DrawPlot(samples);
  PhaseEnds(samples);
  Line("plot: " + m_o.png);
  return 0;
}

void LongRun::PhaseEnds(const std::vector<Sample>& samples) {
  std::string text = "resident memory at the end of each phase (no goal):";
  for (size_t i = 0; i < samples.size(); ++i) {
    const Sample& s = samples[i];
    if (s.phase == "start" || (i + 1 < samples.size() && samples[i + 1].phase == s.phase)) {
      continue;
    }
    char part[96];
    std::snprintf(part, sizeof part, " %s %.1f MiB (%.0f min);", s.phase.c_str(), s.residentKiB / 1024.0,
                  s.seconds / 60);
    text += part;
  }
  text.pop_back();
  Line(text);
}

void LongRun::WriteCsv(const std::vector<Sample>& samples) {
  std::ofstream out(m_o.csv);
  out << "seconds,phase,resident_kib,descriptors,threads\n";
  for (const Sample& s : samples) {
    out << s.seconds << "," << s.phase << "," << s.residentKiB << "," << s.descriptors << "," << s.threads << "\n";
  }
}

void LongRun::DrawPlot(const std::vector<Sample>& samples) {
  constexpr int kWidth = 960;
  constexpr int kPanelHeight = 220;
  constexpr int kLeft = 80;
  constexpr int kRight = 20;
  constexpr int kTop = 60;
  constexpr int kGap = 34;
  QImage image(kWidth, kTop + 3 * (kPanelHeight + kGap) + 30, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  QFont font = painter.font();
  font.setPixelSize(13);
  painter.setFont(font);
  painter.drawText(QRect(kLeft, 8, kWidth - kLeft - kRight, 24), Qt::AlignLeft | Qt::AlignVCenter,
                   QString::fromStdString("corvina-player, layout " + m_o.layout + ", 720p25: the hour (" +
                                          std::to_string(m_o.hourSeconds) + " s), " + std::to_string(m_o.reconnects) +
                                          " reconnects, " + std::to_string(m_o.restarts) + " restarts"));
  const double minutes = samples.empty() ? 1.0 : std::max(1e-3, samples.back().seconds / 60);
  struct Panel {
    const char* title;
    std::function<double(const Sample&)> value;
    QColor colour;
    int decimals;  // of the axis' numbers: the counts are whole
  };
  const Panel panels[] = {
      {"resident memory (MiB)", [](const Sample& s) { return s.residentKiB / 1024.0; }, QColor(0x1f, 0x77, 0xb4), 1},
      {"open descriptors", [](const Sample& s) { return static_cast<double>(s.descriptors); }, QColor(0xd6, 0x27, 0x28),
       0},
      {"threads", [](const Sample& s) { return static_cast<double>(s.threads); }, QColor(0x2c, 0xa0, 0x2c), 0},
  };
  int top = kTop;
  for (const Panel& panel : panels) {
    const QRect area(kLeft, top, kWidth - kLeft - kRight, kPanelHeight);
    double low = 1e18;
    double high = -1e18;
    for (const Sample& s : samples) {
      if (panel.value(s) >= 0) {
        low = std::min(low, panel.value(s));
        high = std::max(high, panel.value(s));
      }
    }
    if (low > high) {
      low = 0;
      high = 1;
    }
    const double pad = std::max(1.0, (high - low) * 0.1);
    low = std::max(0.0, low - pad);
    high += pad;
    if (panel.decimals == 0) {
      // Whole counts on every tick.
      low = std::floor(low);
      high = low + std::ceil((high - low) / 4) * 4;
    }
    painter.setPen(QPen(Qt::black, 1));
    painter.drawRect(area);
    painter.drawText(QRect(area.left(), area.top() - 18, area.width(), 16), Qt::AlignLeft, panel.title);
    for (int tick = 0; tick <= 4; ++tick) {
      const double v = low + (high - low) * tick / 4;
      const int y = area.bottom() - static_cast<int>((v - low) / (high - low) * area.height());
      painter.setPen(QPen(QColor(0xdd, 0xdd, 0xdd), 1));
      painter.drawLine(area.left(), y, area.right(), y);
      painter.setPen(Qt::black);
      painter.drawText(QRect(0, y - 8, kLeft - 6, 16), Qt::AlignRight | Qt::AlignVCenter,
                       QString::number(v, 'f', panel.decimals));
    }
    painter.setPen(QPen(QColor(0x88, 0x88, 0x88), 1, Qt::DashLine));
    for (const auto& [at, name] : m_phaseStarts) {
      const int x = area.left() + static_cast<int>(at / minutes * area.width());
      painter.drawLine(x, area.top(), x, area.bottom());
      // A phase that starts at the right edge (the end) is named left of its line.
      const bool atTheEdge = x + 70 > area.right();
      painter.drawText(QRect(atTheEdge ? x - 123 : x + 3, area.top() + 2, 120, 16),
                       atTheEdge ? Qt::AlignRight : Qt::AlignLeft, QString::fromStdString(name));
    }
    QPainterPath path;
    bool started = false;
    for (const Sample& s : samples) {
      if (panel.value(s) < 0) {
        continue;
      }
      const QPointF p(area.left() + s.seconds / 60 / minutes * area.width(),
                      area.bottom() - (panel.value(s) - low) / (high - low) * area.height());
      if (!started) {
        path.moveTo(p);
        started = true;
      } else {
        path.lineTo(p);
      }
    }
    painter.setPen(QPen(panel.colour, 2));
    painter.drawPath(path);
    top += kPanelHeight + kGap;
  }
  painter.setPen(Qt::black);
  // The minutes under the last panel, at a step that gives at most about ten marks.
  const int bottom = top - kGap;
  const int plotWidth = kWidth - kLeft - kRight;
  double step = 1;
  for (const double candidate : {0.25, 0.5, 1.0, 2.0, 5.0, 10.0, 15.0, 30.0, 60.0}) {
    step = candidate;
    if (minutes / candidate <= 10) {
      break;
    }
  }
  for (double at = 0; at <= minutes + 1e-9; at += step) {
    const int x = kLeft + static_cast<int>(at / minutes * plotWidth);
    painter.drawLine(x, bottom, x, bottom + 4);
    painter.drawText(QRect(x - 30, bottom + 4, 60, 14), Qt::AlignHCenter, QString::number(at, 'g', 4));
  }
  painter.drawText(QRect(kLeft, bottom + 16, plotWidth, 20), Qt::AlignHCenter,
                   QString("minutes since the viewer started (%1 in all)").arg(minutes, 0, 'f', 1));
  painter.end();
  image.save(QString::fromStdString(m_o.png), "PNG");
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, &options)) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  // The encoders' informational lines would drown the figures.
  av_log_set_level(AV_LOG_ERROR);
  LongRun run(options);
  return options.replot.empty() ? run.Go() : run.Replot();
}
