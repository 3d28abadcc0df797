// soak_driver: many short runs of the viewer against a misbehaving server while a random person
// presses things (SoakRun.h), several at once, each in a process of its own (this program again,
// with --seed), for as long as asked; or one run, replayed from its seed.
//
//   soak_driver --bundle DIR [--seconds N] [--jobs N]    runs until N seconds have passed
//   soak_driver --bundle DIR --seed S                     one run, the one seed S draws
//
// Every run prints one line with its seed; a failure prints its seed, what broke and the last lines
// of the viewer's and agent-sim's output. The exit status is 0 when every run passed.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/soak/SoakPlan.h"
#include "tests/soak/SoakRun.h"
#include "tests/support/ChildProcess.h"

extern "C" {
#include <libavutil/log.h>
}

namespace {

using Clock = std::chrono::steady_clock;

constexpr char kUsage[] =
    "Usage: soak_driver --bundle DIR [--seconds N] [--jobs N]\n"
    "       soak_driver --bundle DIR --seed S [--full]\n"
    "Runs the viewer of DIR (corvina-player and its files) against agent-sim with a random fault\n"
    "while a random person presses things, each run on an X server of its own, N runs at once\n"
    "(default: a quarter of the cores, at most 4), starting runs until N seconds (default 60) have\n"
    "passed. --seed S replays the one run that seed S draws (decimal or 0x hexadecimal); with\n"
    "--full its report holds the viewer's and agent-sim's output and the actions even when it passed.\n"
    "Every run prints its seed; the exit status is 0 when every run passed.\n";

// A run's time limit beyond its plan: the window's start, the end and the checks.
constexpr int kRunSlackMs = 120000;

bool ParseSeed(const char* text, uint64_t* seed) {
  char* end = nullptr;
  errno = 0;
  *seed = std::strtoull(text, &end, 0);
  return errno == 0 && end != text && *end == '\0';
}

std::string SeedText(uint64_t seed) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%016" PRIx64, seed);
  return text;
}

uint64_t FreshSeed() {
  uint64_t seed = 0;
  std::ifstream random("/dev/urandom", std::ios::binary);
  random.read(reinterpret_cast<char*>(&seed), sizeof seed);
  if (!random) {
    seed = static_cast<uint64_t>(Clock::now().time_since_epoch().count()) ^ static_cast<uint64_t>(::getpid());
  }
  return seed;
}

// One run in this process: its report and 0 when it passed.
int RunOne(uint64_t seed, const std::string& bundle, bool full) {
  const SoakPlan plan = SoakPlan::FromSeed(seed);
  const SoakOutcome outcome = RunSoak(plan, bundle, full);
  std::fputs(outcome.report.c_str(), stdout);
  std::printf("result: %s logins=%d actions=%d seconds=%.1f\n", outcome.passed ? "PASS" : "FAIL", outcome.logins,
              outcome.actions, outcome.seconds);
  std::fflush(stdout);
  return outcome.passed ? 0 : 1;
}

struct Running {
  uint64_t seed = 0;
  int number = 0;
  std::string kind;
  Clock::time_point deadline;
  std::unique_ptr<ChildProcess> process;
  int status = -1;  // its exit status once it has ended
};

struct Tally {
  int runs = 0;
  int failed = 0;
  std::map<std::string, int> byKind;
  std::map<std::string, int> failedByKind;
  int logins = 0;
  std::vector<std::string> failedSeeds;
};

// The figures of a run's last line ("result: PASS logins=3 ...").
int LoginsOf(const std::string& out) {
  const size_t at = out.rfind("logins=");
  return at == std::string::npos ? 0 : std::atoi(out.c_str() + at + 7);
}

void Finish(Running& run, Tally& tally) {
  std::string out;
  std::string err;
  run.process->CollectOutput(10000, &out, &err);
  const int status = run.status;
  const bool passed = status == 0 && out.find("result: PASS") != std::string::npos;
  ++tally.runs;
  ++tally.byKind[run.kind];
  tally.logins += LoginsOf(out);
  const std::string firstLine = out.substr(0, out.find('\n'));
  if (passed) {
    std::printf("run %d PASS %s\n", run.number, firstLine.c_str());
  } else {
    ++tally.failed;
    ++tally.failedByKind[run.kind];
    tally.failedSeeds.push_back(SeedText(run.seed));
    std::printf("run %d FAIL (seed %s; replay: scripts/soak.sh --seed %s)\n%s", run.number, SeedText(run.seed).c_str(),
                SeedText(run.seed).c_str(), out.c_str());
    if (status != 0 && out.find("result: ") == std::string::npos) {
      std::printf("  the run's process ended %s\n",
                  status < 0 ? "not by itself (time-out: killed)" : ("with status " + std::to_string(status)).c_str());
    }
    if (!err.empty()) {
      std::printf("--- the run's own standard error\n%s\n",
                  err.substr(err.size() > 8000 ? err.size() - 8000 : 0).c_str());
    }
  }
  std::fflush(stdout);
}

int Soak(const std::string& self, const std::string& bundle, int seconds, int jobs) {
  const Clock::time_point began = Clock::now();
  const Clock::time_point end = began + std::chrono::seconds(seconds);
  std::printf("soak: %d s, %d runs at once, viewer from %s\n", seconds, jobs, bundle.c_str());
  std::fflush(stdout);
  Tally tally;
  std::vector<Running> running;
  int number = 0;
  while (true) {
    // Start runs while there is room and time; a run whose plan would end well past the soak's
    // end is left for another soak.
    while (static_cast<int>(running.size()) < jobs && Clock::now() < end) {
      const uint64_t seed = FreshSeed();
      const SoakPlan plan = SoakPlan::FromSeed(seed);
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
      if (plan.durationMs > left + 5000) {
        if (left < 8000) {
          break;
        }
        continue;
      }
      Running run;
      run.seed = seed;
      run.number = ++number;
      run.kind = plan.FaultKind();
      run.deadline = Clock::now() + std::chrono::milliseconds(plan.durationMs + kRunSlackMs);
      run.process = std::make_unique<ChildProcess>(
          self, std::vector<std::string>{"--bundle", bundle, "--seed", SeedText(seed)}, ChildEnvironment{});
      running.push_back(std::move(run));
    }
    if (running.empty()) {
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    for (auto it = running.begin(); it != running.end();) {
      it->status = it->process->Wait(0);
      if (it->status < 0 && Clock::now() < it->deadline) {
        ++it;
        continue;
      }
      if (it->status < 0) {
        it->process->Signal(SIGKILL);
        it->process->WaitForExit();
      }
      Finish(*it, tally);
      it = running.erase(it);
    }
  }
  const double wall = std::chrono::duration<double>(Clock::now() - began).count();
  std::printf("\nsoak: %d runs in %.0f s, %d failed; logins %d\nfaults by kind:", tally.runs, wall, tally.failed,
              tally.logins);
  for (const auto& [kind, count] : tally.byKind) {
    const int failures = tally.failedByKind.count(kind) != 0 ? tally.failedByKind.at(kind) : 0;
    std::printf(" %s %d%s,", kind.c_str(), count,
                failures > 0 ? (" (" + std::to_string(failures) + " failed)").c_str() : "");
  }
  std::printf("\n");
  for (const std::string& seed : tally.failedSeeds) {
    std::printf("failed: scripts/soak.sh --seed %s\n", seed.c_str());
  }
  std::printf("Soak %s\n", tally.failed == 0 && tally.runs > 0 ? "passed" : "FAILED");
  return tally.failed == 0 && tally.runs > 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::string bundle;
  int seconds = 60;
  long cores = ::sysconf(_SC_NPROCESSORS_ONLN);
  int jobs = static_cast<int>(std::clamp(cores / 4, 1L, 4L));
  bool replay = false;
  bool full = false;
  uint64_t seed = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    const bool hasValue = i + 1 < argc;
    if (word == "--bundle" && hasValue) {
      bundle = argv[++i];
    } else if (word == "--seconds" && hasValue) {
      seconds = std::atoi(argv[++i]);
    } else if (word == "--jobs" && hasValue) {
      jobs = std::max(1, std::atoi(argv[++i]));
    } else if (word == "--seed" && hasValue && ParseSeed(argv[i + 1], &seed)) {
      replay = true;
      ++i;
    } else if (word == "--full") {
      full = true;
    } else if (word == "--help" || word == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else {
      std::fprintf(stderr, "soak_driver: unknown option or missing value: %s\n%s", word.c_str(), kUsage);
      return 2;
    }
  }
  if (bundle.empty() || seconds < 1) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  if (replay) {
    // The encoders' informational lines would drown the report.
    av_log_set_level(AV_LOG_ERROR);
    return RunOne(seed, bundle, full);
  }
  char self[4096];
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) {
    std::fprintf(stderr, "soak_driver: cannot find its own program\n");
    return 2;
  }
  self[n] = '\0';
  return Soak(self, bundle, seconds, jobs);
}
