// Checks of Options shared by the command line and Server::Start.
#pragma once

#include <string>

#include "tools/agent-sim/AgentSim.h"

namespace agentsim {

// False with a message when a value is out of its range (see Options).
bool CheckOptions(const Options& options, std::string* error);
// True for an IPv4 address in 127.0.0.0/8.
bool IsLoopbackAddress(const std::string& address);
// The warning for listening on address: empty for a loopback address, else a line saying that
// passwords travel in clear text. The server prints it on standard error even when quiet.
std::string ListenAddressWarning(const std::string& address);

}  // namespace agentsim
