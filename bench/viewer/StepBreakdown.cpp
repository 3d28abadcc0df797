#include "bench/viewer/StepBreakdown.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "bench/viewer/BenchSupport.h"

namespace {

// The steps in the order a run takes them, up to the new stream's description.
const char* const kLeadSteps[] = {
    "connect_request", "switch_request", "connection_thread", "area_cleared",     "connection_opening",
    "tcp_connected",   "request_sent",   "login_answered",    "stream_described",
};
// After the description, of the new stream only (the chunk, then the player's set-up for it).
const char* const kStreamSteps[] = {
    "chunk_queued", "chunk_taken", "stream_status_shown", "display_kept",   "layout_set",
    "window_moved", "mode_set",    "display_set",         "decoder_opened",
};

const TraceLine* FirstFrom(const std::vector<TraceLine>& trace, const std::string& step, int64_t fromNs,
                           long long minTag = -1) {
  for (const TraceLine& line : trace) {
    if (line.step == step && line.ns >= fromNs && (minTag < 0 || line.tag >= minTag)) {
      return &line;
    }
  }
  return nullptr;
}

const TraceLine* LastBefore(const std::vector<TraceLine>& trace, const std::string& step, int64_t fromNs,
                            int64_t untilNs) {
  const TraceLine* found = nullptr;
  for (const TraceLine& line : trace) {
    if (line.step == step && line.ns >= fromNs && line.ns <= untilNs) {
      found = &line;
    }
  }
  return found;
}

}  // namespace

std::vector<TraceLine> ReadStepTrace(const std::string& path) {
  std::vector<TraceLine> lines;
  std::ifstream file(path);
  std::string text;
  while (std::getline(file, text)) {
    std::istringstream fields(text);
    TraceLine line;
    if (fields >> line.step >> line.ns >> line.tag) {
      lines.push_back(line);
    }
  }
  return lines;
}

RunSteps StepsOfRun(const std::vector<TraceLine>& trace, int64_t pressNs, int64_t firstIdrSentNs, int64_t seenNs) {
  RunSteps run;
  int64_t at = pressNs;
  const auto add = [&](const std::string& step, int64_t ns) {
    run.steps.emplace_back(step, ns - pressNs);
    at = ns;
  };
  int64_t describedNs = -1;
  for (const char* step : kLeadSteps) {
    const TraceLine* line = FirstFrom(trace, step, at);
    if (line != nullptr && line->ns <= seenNs) {
      add(step, line->ns);
      if (run.steps.back().first == "stream_described") {
        describedNs = line->ns;
      }
    }
  }
  if (describedNs < 0) {
    return run;
  }
  // The player sets up for the stream when it is described or when its first chunk comes,
  // whichever it sees first: these steps are looked for from the description on, in any order.
  std::vector<std::pair<std::string, int64_t>> setUp;
  if (firstIdrSentNs > pressNs) {
    setUp.emplace_back("idr_sent (agent-sim)", firstIdrSentNs);
  }
  for (const char* step : kStreamSteps) {
    // Only the taken chunk carries its arrival.
    const bool tagged = std::string(step) == "chunk_taken";
    if (const TraceLine* line = FirstFrom(trace, step, describedNs, tagged ? describedNs : -1)) {
      if (line->ns <= seenNs) {
        setUp.emplace_back(step, line->ns);
      }
    }
  }
  std::stable_sort(setUp.begin(), setUp.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
  for (const auto& [step, ns] : setUp) {
    run.steps.emplace_back(step, ns - pressNs);
  }
  const TraceLine* decoded = FirstFrom(trace, "picture_decoded", describedNs, describedNs);
  const TraceLine* shown = FirstFrom(trace, "picture_shown", describedNs, describedNs);
  if (decoded != nullptr && shown != nullptr && shown->ns <= seenNs) {
    add("picture_decoded", decoded->ns);
    if (const TraceLine* placed = LastBefore(trace, "overlay_placed", decoded->ns, shown->ns)) {
      add("overlay_placed", placed->ns);
    }
    if (const TraceLine* converted = LastBefore(trace, "picture_converted", decoded->ns, shown->ns)) {
      add("picture_converted", converted->ns);
    }
    add("picture_shown", shown->ns);
  }
  add("seen on screen", seenNs);
  return run;
}

void PrintBreakdown(const std::string& title, const std::vector<RunSteps>& runs) {
  std::vector<std::string> order;
  std::map<std::string, std::vector<double>> from;
  std::map<std::string, std::vector<double>> length;
  for (const RunSteps& run : runs) {
    int64_t previous = 0;
    for (const auto& [step, ns] : run.steps) {
      if (from.find(step) == from.end()) {
        order.push_back(step);
      }
      from[step].push_back(Ms(ns));
      length[step].push_back(Ms(ns - previous));
      // agent-sim's send is beside the viewer's steps, not one of them: the next step's length is
      // still counted from the viewer's step before it.
      if (step.rfind("idr_sent", 0) != 0) {
        previous = ns;
      }
    }
  }
  Line(title + " (median over the runs, ms)");
  Line("    step                       from the press   step's own   runs");
  for (const std::string& step : order) {
    char text[160];
    std::snprintf(text, sizeof text, "    %-26s %12.2f %12.2f %6zu", step.c_str(), SpreadOf(from[step]).median,
                  SpreadOf(length[step]).median, from[step].size());
    Line(text);
  }
}
