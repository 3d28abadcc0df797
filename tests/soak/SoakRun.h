// One soak run: an X server of its own (Xvfb on a free display at the plan's device screen), agent
// server in this process with the plan's options and fault, the hand-written peer in front of it
// when the plan says so, the viewer from a bundle folder (the sanitizer build's) with settings and
// folders of its own, the random person playing the plan, and the pass rules at the end:
//
//   - the viewer is alive until the run's end,
//   - it ends with status 0 within 10 s of SIGTERM,
//   - its standard error holds no sanitizer report,
//   - agent-sim saw only well-formed packets (every session's summary says so, no protocol error),
//   - no camera was left moving: every session's last PTZ command is a stop and no camera moves when
//     agent-sim stops, unless the fault itself broke that session (the server or the peer cut it, or
//     broke its stream so that the viewer had to drop it: no stop can reach a camera over it).
//
// Used from one thread.
#pragma once

#include <string>
#include <vector>

#include "tests/soak/SoakPlan.h"

struct SoakOutcome {
  bool passed = false;
  std::vector<std::string> failures;  // each pass rule broken, one line each
  int logins = 0;                     // logins agent-sim accepted (the viewer's sessions, one per tile)
  int connections = 0;                // connections agent-sim saw
  int actions = 0;                    // actions carried out
  double seconds = 0;                 // the run's wall time
  // The report: the plan, the figures and, on a failure, the last lines of the viewer's standard
  // error, agent-sim's events, the peer's notes and the person's actions.
  std::string report;
};

// bundle: the folder with corvina-player and its files (copied, the program hard-linked, into a
// folder of the run's own, so that runs side by side share no file beside the program). full: the
// report holds the output and the actions even when the run passed.
SoakOutcome RunSoak(const SoakPlan& plan, const std::string& bundle, bool full = false);
