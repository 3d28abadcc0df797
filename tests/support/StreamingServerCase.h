// The cases of the tests that stream a shared test stream from the project's agent server in the
// test process, cut into chunks one way, to a client under test (the player behind the live data
// source, corvina-probe): the server's options for a case and the case's test name.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "tools/agent-sim/AgentSim.h"

struct StreamingServerCase {
  const char* name;    // the test's name
  const char* stream;  // a SharedTestStream name
  agentsim::Chunking chunking;
  int elementsPerPacket;
  int fps;
};

// The server streams sourceFile as the case says, to the one user "alice" with password "secret".
inline agentsim::Options StreamingServerOptions(const StreamingServerCase& streamCase, const std::string& sourceFile) {
  agentsim::Options options;
  options.users = {{"alice", "secret"}};
  options.sourceFile = sourceFile;
  options.fps = streamCase.fps;
  options.chunking = streamCase.chunking;
  options.elementsPerPacket = streamCase.elementsPerPacket;
  return options;
}

// For INSTANTIATE_TEST_SUITE_P: each case is named by its name.
inline std::string StreamingServerCaseName(const ::testing::TestParamInfo<StreamingServerCase>& info) {
  return info.param.name;
}
