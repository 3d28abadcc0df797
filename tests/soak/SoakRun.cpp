/*
 * Plays one plan against a real viewer process and turns what happened into a list of broken rules
 * and a text report. Go starts the display, the server, the peer if the plan uses it and then the
 * viewer, lets the person act while a second thread restarts the server, and ends the viewer with
 * SIGTERM. The server is stopped before Judge reads its event log, so that the log also holds what
 * the stop writes. Failures gather in m_outcome, and an empty list is what makes the run pass.
 */
#include "tests/soak/SoakRun.h"

#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <thread>

#include "tests/soak/FaultPeer.h"
#include "tests/soak/SoakPerson.h"
#include "tests/soak/SoakViewer.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/LoopbackPeer.h"
#include "tests/support/TempDir.h"
#include "tests/support/WaitUntil.h"
#include "tests/support/XvfbServer.h"

namespace {

using Clock = std::chrono::steady_clock;

// The failure texts in Go spell these two limits out as "60 s" and "10 s", so a change here needs
// the same change there.
constexpr int kWindowTimeoutMs = 60000;
constexpr int kTermTimeoutMs = 10000;
constexpr int kSessionsEndMs = 5000;
constexpr size_t kTailLines = 40;

// What the sanitizers write when they find something.
const char* const kSanitizerMarks[] = {
    "ERROR: AddressSanitizer",          "ERROR: LeakSanitizer",      "runtime error:",
    "WARNING: ThreadSanitizer",         "SUMMARY: AddressSanitizer", "SUMMARY: UndefinedBehaviorSanitizer",
    "ERROR: UndefinedBehaviorSanitizer"};

// agent-sim's fault lines that say the fault broke the session's connection or its stream.
const char* const kBreakingFaults[] = {"fault: closing after",   "fault: idle",           "fault: garbage",
                                       "fault: oversize length", "fault: element length", "fault: login refused"};

// The last n lines, indented for the report. Comparing the sizes before subtracting keeps the
// unsigned difference from wrapping: 100 lines with n = 40 start at index 60, while 3 lines start
// at 0.
std::string Tail(const std::vector<std::string>& lines, size_t n) {
  std::string text;
  for (size_t i = lines.size() > n ? lines.size() - n : 0; i < lines.size(); ++i) {
    text += "  " + lines[i] + "\n";
  }
  return text;
}

// What agent-sim's events say of one session.
struct SessionSeen {
  // The port the connection came from. With the peer in between it is the peer's own outgoing
  // port, which is how Judge matches a session to a FaultPeer connection.
  uint16_t port = 0;
  bool loggedIn = false;
  bool broken = false;  // a fault of agent-sim's broke it, or the server stopped under it
  std::string summary;  // after "summary: "
  std::string reason;   // the disconnect's
  std::vector<std::string> lines;
};

class Run {
 public:
  Run(const SoakPlan& plan, const std::string& bundle, bool full) : m_plan(plan), m_bundle(bundle), m_full(full) {}

  SoakOutcome Go();

 private:
  bool StartServer(std::string* problem);
  void Restarts(Clock::time_point start);
  void Judge();
  void Fail(const std::string& why) { m_outcome.failures.push_back(why); }

  // Held by reference, so the plan has to outlive the Run.
  const SoakPlan& m_plan;
  const std::string m_bundle;
  const bool m_full;
  SoakOutcome m_outcome;

  std::unique_ptr<agentsim::Server> m_server;
  std::unique_ptr<FaultPeer> m_peer;
  // Filled by the restart thread and read by Go only after that thread is joined, so it needs no
  // lock.
  std::vector<std::string> m_restartNotes;
  // The event lines of the sessions that broke a rule.
  std::vector<std::string> m_blamedLines;
};

bool Run::StartServer(std::string* problem) {
  agentsim::Options options = m_plan.server;
  // A server that restarts needs a port of its own chosen before its first start, as a start
  // after a stop listens on the options' port again.
  for (int attempt = 0; attempt < 5; ++attempt) {
    // Port 0 lets the system choose one. A port picked beforehand can be taken by another process
    // before Start listens on it, so each of the five attempts picks afresh and builds a new
    // server.
    options.port = m_plan.restartsAtMs.empty() ? 0 : UnusedLoopbackPort();
    m_server = std::make_unique<agentsim::Server>(options);
    if (m_server->Start(problem)) {
      return true;
    }
  }
  return false;
}

// Runs on its own thread beside the person's actions. Offsets count from the window's appearance
// and pauses from the end of Stop: an offset of 3000 with a pause of 500 stops the server at 3 s
// and starts it again about half a second after it has stopped. A start that fails is noted and
// the loop goes on to the next restart.
void Run::Restarts(Clock::time_point start) {
  for (size_t i = 0; i < m_plan.restartsAtMs.size(); ++i) {
    std::this_thread::sleep_until(start + std::chrono::milliseconds(m_plan.restartsAtMs[i]));
    m_server->Stop();
    std::this_thread::sleep_for(std::chrono::milliseconds(m_plan.restartPausesMs[i]));
    std::string problem;
    if (!m_server->Start(&problem)) {
      m_restartNotes.push_back("restart " + std::to_string(i) + ": agent-sim did not start again: " + problem);
    }
  }
}

SoakOutcome Run::Go() {
  const Clock::time_point began = Clock::now();
  std::string problem;
  // Declared before the viewer, so that on any return the viewer's destructor runs first and the
  // display is still there while the viewer is being ended.
  XvfbServer xvfb(m_plan.screenWidth, m_plan.screenHeight);
  if (!xvfb.Started()) {
    Fail("the X server did not start: " + xvfb.Problem());
    return m_outcome;
  }
  if (!StartServer(&problem)) {
    Fail(problem);
    return m_outcome;
  }
  // The viewer gets one port for the whole run: the server's, or the peer's with the server's port
  // handed to the peer. Neither is told of a change later, which is why a restart must come back
  // on the same port.
  uint16_t port = m_server->Port();
  if (m_plan.peer.used) {
    m_peer = std::make_unique<FaultPeer>(m_plan.peer, m_plan.seed, port);
    if (!m_peer->Start()) {
      Fail("the peer could not listen");
      return m_outcome;
    }
    port = m_peer->Port();
  }
  SoakViewer viewer(m_bundle);
  const SoakViewerSettings settings{
      port, m_plan.server.channels, m_plan.defaultChannel, m_plan.keepReconnecting, m_plan.streamDump, m_plan.language};
  if (!viewer.Start(xvfb.Display(), settings, &problem)) {
    Fail(problem);
    return m_outcome;
  }
  // A prefix test: rfind from position 0 can match only at the start, so "zh_TW" counts and
  // "en_US" does not.
  const bool chinese = m_plan.language.rfind("zh_", 0) == 0;
  SoakPerson person(xvfb.Display(), viewer.Pid(), m_plan.screenWidth, m_plan.screenHeight, chinese);
  const auto ended = [&](int timeoutMs) { return viewer.Ended(timeoutMs); };
  const auto alive = [&] { return !ended(0); };
  // The wait also ends when the viewer dies, so a crash at startup does not cost the full minute.
  // The second check of alive tells that case from a window that came up.
  if (!WaitUntil([&] { return !alive() || person.Windows() >= 1; }, kWindowTimeoutMs) || !alive()) {
    Fail("the viewer's window did not come up within 60 s");
  } else {
    // The common zero for the actions, the restarts and the run's length.
    const Clock::time_point start = Clock::now();
    std::thread restarts([&] { Restarts(start); });
    person.Play(m_plan.actions, start, m_plan.durationMs, alive);
    // Play may return before the run's time is up, so the rest is waited out here. The join comes
    // before this thread touches m_server again.
    std::this_thread::sleep_until(start + std::chrono::milliseconds(m_plan.durationMs));
    restarts.join();
    // The key or cell stays down while SIGTERM arrives and is let go only after the viewer has
    // ended, so the stop the camera rule looks for has to come from the viewer's own shutdown.
    person.HoldForTheEnd(m_plan.heldAtEnd);
  }
  m_outcome.actions = static_cast<int>(person.Done().size());

  // The pass rules on the viewer's end.
  const auto how = [](int status) {
    // A status of 128 or more stands for a signal, as in a shell: 139 reads "by signal 11", 1
    // reads "with status 1".
    return status >= 128 ? "by signal " + std::to_string(status - 128) : "with status " + std::to_string(status);
  };
  // Asked before SIGTERM is sent, as afterwards an early end could not be told from an ordered
  // one. A run whose window never came up passes here too, so a viewer that died at startup gives
  // two failures.
  if (ended(0)) {
    Fail("the viewer ended by itself before the run's end, " + how(viewer.ExitStatus()));
  } else {
    viewer.Signal(SIGTERM);
    if (!ended(kTermTimeoutMs)) {
      Fail("the viewer did not end within 10 s of SIGTERM (killed)");
      viewer.Kill();
    } else if (viewer.ExitStatus() != 0) {
      Fail("the viewer ended after SIGTERM " + how(viewer.ExitStatus()));
    }
  }
  person.ReleaseEverything();

  // Every connection of the viewer's ends by its own close before agent-sim stops, so that the
  // stop's own ends are not taken for the fault's.
  if (m_peer) {
    // The result is not checked: after 5 s the run goes on, and sessions still open are ended by
    // the stops below.
    WaitUntil([&] { return m_server->SessionCount() == 0; }, kSessionsEndMs);
    m_peer->Stop();
  }
  WaitUntil([&] { return m_server->SessionCount() == 0; }, kSessionsEndMs);
  m_server->Stop();

  const std::string errors = viewer.Errors();
  for (const char* mark : kSanitizerMarks) {
    if (errors.find(mark) != std::string::npos) {
      Fail(std::string("the viewer's standard error holds a sanitizer report (") + mark + ")");
      // One report can carry several marks, such as an ERROR and a SUMMARY line, and counts as one
      // failure.
      break;
    }
  }
  Judge();
  for (const std::string& note : m_restartNotes) {
    Fail(note);
  }

  // Has to follow the last Fail, since the verdict is just whether the list is empty.
  m_outcome.passed = m_outcome.failures.empty();
  m_outcome.seconds = std::chrono::duration<double>(Clock::now() - began).count();
  char head[64];
  std::snprintf(head, sizeof head, "seed 0x%016" PRIx64, m_plan.seed);
  std::string& report = m_outcome.report;
  report = std::string(head) + ": " + m_plan.Describe() + "\n";
  report += "  logins " + std::to_string(m_outcome.logins) + ", connections " + std::to_string(m_outcome.connections) +
            ", actions " + std::to_string(m_outcome.actions) + "\n";
  for (const std::string& failure : m_outcome.failures) {
    report += "  FAILED: " + failure + "\n";
  }
  if (!m_outcome.passed || m_full) {
    // The large number stands for the whole log in a full report.
    const size_t lines = m_full ? 100000 : kTailLines;
    report += "--- the viewer's standard error (last lines)\n" + Tail(SplitLines(errors), lines);
    report += "--- agent-sim's events (last lines)\n" + Tail(m_server->Events(), lines);
    if (!m_blamedLines.empty()) {
      report += "--- agent-sim's events of the sessions that broke a rule\n" + Tail(m_blamedLines, 2 * kTailLines);
    }
    if (m_peer) {
      std::vector<std::string> notes;
      for (const FaultPeer::Connection& c : m_peer->Connections()) {
        for (const std::string& note : c.notes) {
          notes.push_back("connection " + std::to_string(c.number) + " (port " + std::to_string(c.upstreamPort) +
                          "): " + note);
        }
      }
      report += "--- the peer (last notes)\n" + Tail(notes, lines);
    }
    report += "--- the person (last actions)\n" + Tail(person.Done(), m_full ? lines : kTailLines / 2);
  }
  return m_outcome;
}

// Reads the event log once to build up the sessions, then applies the rules. The two passes are
// needed because the line that shows a session as broken may come after the lines it excuses.
void Run::Judge() {
  std::set<uint16_t> peerBroke;
  if (m_peer) {
    for (const FaultPeer::Connection& c : m_peer->Connections()) {
      if (c.hit) {
        peerBroke.insert(c.upstreamPort);
      }
    }
  }
  // Sessions by (server start, number): a restarted server counts its sessions on.
  std::map<std::pair<int, int>, SessionSeen> sessions;
  struct Moving {
    int epoch;
    int session;
    std::string line;
  };
  std::vector<Moving> moving;
  int epoch = 0;
  static const std::regex kSessionLine("^session ([0-9]+): (.*)$");
  static const std::regex kMovingLine("^summary: channel [0-9]+ camera moving: .* from session ([0-9]+)$");
  for (const std::string& line : m_server->Events()) {
    if (line.rfind("listening on ", 0) == 0) {
      // The first start is epoch 1 and each restart adds one, so a session's key is, for example,
      // {2, 5}.
      ++epoch;
      continue;
    }
    std::smatch match;
    if (std::regex_match(line, match, kMovingLine)) {
      moving.push_back({epoch, std::stoi(match[1].str()), line});
      continue;
    }
    if (!std::regex_match(line, match, kSessionLine)) {
      continue;
    }
    SessionSeen& s = sessions[{epoch, std::stoi(match[1].str())}];
    const std::string what = match[2].str();
    s.lines.push_back(line);
    if (what.rfind("connection from 127.0.0.1:", 0) == 0) {
      s.port = static_cast<uint16_t>(std::stoi(what.substr(what.rfind(':') + 1)));
      ++m_outcome.connections;
    } else if (what.rfind("login ", 0) == 0 && what.find(" accepted") != std::string::npos) {
      s.loggedIn = true;
      ++m_outcome.logins;
    } else if (what.rfind("protocol error: ", 0) == 0) {
      Fail("agent-sim: session " + match[1].str() + ": " + what);
    } else if (what.rfind("summary: ", 0) == 0) {
      s.summary = what.substr(9);
    } else if (what.rfind("disconnect (", 0) == 0) {
      // Drops the 12 characters of "disconnect (" and the closing bracket: "disconnect (server
      // stopping)" gives "server stopping".
      s.reason = what.substr(12, what.size() - 13);
      // Once set, the flag stays set whatever later lines say.
      s.broken = s.broken || s.reason == "server stopping" || s.reason.rfind("closed after", 0) == 0;
    } else {
      for (const char* fault : kBreakingFaults) {
        s.broken = s.broken || what.rfind(fault, 0) == 0;
      }
    }
  }
  const auto broken = [&](const SessionSeen& s) { return s.broken || peerBroke.count(s.port) != 0; };
  const auto blame = [&](const SessionSeen& s) {
    for (size_t i = s.lines.size() > kTailLines ? s.lines.size() - kTailLines : 0; i < s.lines.size(); ++i) {
      m_blamedLines.push_back(s.lines[i]);
    }
  };
  for (const auto& [key, s] : sessions) {
    const std::string name = "session " + std::to_string(key.second);
    // Checked for broken sessions too: a fault on the server's side does not excuse bad packets
    // from the viewer.
    if (s.summary.find("not well-formed") != std::string::npos) {
      Fail("agent-sim: " + name + " received packets that were not well-formed: " + s.summary);
      blame(s);
    }
    // The camera rule passes a summary without this text, one that ends in exactly "last ptz:
    // none", and one with "(stop)" after it. Anything else is a movement left running, unless the
    // session was broken.
    const size_t ptz = s.summary.find("last ptz: ");
    if (ptz != std::string::npos && s.summary.compare(ptz, std::string::npos, "last ptz: none") != 0 &&
        s.summary.find("(stop)", ptz) == std::string::npos && !broken(s)) {
      Fail("agent-sim: " + name + " ended (" + s.reason + ") with its camera moving: " + s.summary.substr(ptz));
      blame(s);
    }
  }
  for (const Moving& m : moving) {
    const auto found = sessions.find({m.epoch, m.session});
    // A moving camera whose session does not appear in the log is a failure as well, as nothing
    // shows a fault that would excuse it.
    if (found == sessions.end() || !broken(found->second)) {
      Fail("agent-sim: " + m.line.substr(9));
      if (found != sessions.end()) {
        blame(found->second);
      }
    }
  }
}

}  // namespace

SoakOutcome RunSoak(const SoakPlan& plan, const std::string& bundle, bool full) {
  Run run(plan, bundle, full);
  return run.Go();
}
