// The viewer's step trace read back (see foundation/StepTrace.h) and cut into the steps of one
// Connect or one channel switch, with the median of each step over the runs.
//
// A run's steps are found in order from the press: each is the first line of its name at or after
// the step before it and not after the picture was seen; a step that the run did not take (no login in a switch, no
// mode set for a stream of the same size) is left out. The picture's own steps are those of the first picture of the
// new stream: the lines whose tag (the arrival of the chunk that completed the picture) is not before the new stream's
// description, and the conversion and overlay lines just before its showing. Used from the benchmark's thread.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct TraceLine {
  std::string step;
  int64_t ns = 0;
  long long tag = 0;
};

// The lines of a trace file, in the order written; empty when it cannot be read.
std::vector<TraceLine> ReadStepTrace(const std::string& path);

// One run: each step's time from the press (nanoseconds), in the order taken.
struct RunSteps {
  std::vector<std::pair<std::string, int64_t>> steps;
};

// The steps of the run that began with the press at pressNs (the bench's own clock, CLOCK_MONOTONIC)
// and ended when the picture was seen at seenNs; `firstIdrSentNs` (agent-sim's send of the new
// stream's first IDR, -1 when unknown) and the sight go in as steps of their own.
RunSteps StepsOfRun(const std::vector<TraceLine>& trace, int64_t pressNs, int64_t firstIdrSentNs, int64_t seenNs);

// The runs' steps, printed as a table: each step's median time from the press and its median
// length (from the step before it in the same run), in milliseconds, with the number of runs that
// took it. Lines go to the summary (Line).
void PrintBreakdown(const std::string& title, const std::vector<RunSteps>& runs);
