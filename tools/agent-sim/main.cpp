// agent-sim: runs the agent server until SIGINT or SIGTERM.
#include <csignal>
#include <cstdio>
#include <string>

#include "tools/agent-sim/AgentSim.h"

extern "C" {
#include <libavutil/log.h>
}

int main(int argc, char** argv) {
  agentsim::Options options;
  std::string message;
  bool wantsHelp = false;
  if (!agentsim::ParseOptions(argc, argv, &options, &message, &wantsHelp)) {
    std::fprintf(stderr, "agent-sim: %s\n", message.c_str());
    return 2;
  }
  if (wantsHelp) {
    std::fputs(message.c_str(), stdout);
    return 0;
  }

  // The encoders' informational lines would drown the event lines.
  av_log_set_level(AV_LOG_WARNING);

  // Every thread inherits the blocked signals; the main thread takes them with sigwait.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  agentsim::Server server(options);
  if (!server.Start(&message)) {
    std::fprintf(stderr, "agent-sim: %s\n", message.c_str());
    return 1;
  }
  std::printf("listening on %s:%u\n", options.listenAddress.c_str(), static_cast<unsigned>(server.Port()));
  if (server.RawPort() != 0) {
    std::printf("raw stream on %s:%u\n", options.listenAddress.c_str(), static_cast<unsigned>(server.RawPort()));
  }
  std::fflush(stdout);

  int signal = 0;
  sigwait(&stopSignals, &signal);
  server.Stop();
  return 0;
}
