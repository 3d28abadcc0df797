// The command line of corvina-probe: one table of options (ProbeOptionTable) from which both the
// parser and the --help text are made. An option is one entry there and, when it carries a value,
// one field in ProbeOptions.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/cli/OptionTable.h"

struct ProbeOptions {
  static constexpr uint16_t kDefaultPort = 5600;  // agent-sim's command-line default
  static constexpr double kDefaultSeconds = 10.0;

  // A request at a time counted from the accepted login.
  struct TimedRequest {
    uint8_t value = 0;  // the channel (--switch) or the PTZ command (--ptz)
    double atSeconds = 0.0;
  };

  std::string server = "127.0.0.1";
  uint16_t port = kDefaultPort;
  std::string userName;
  // The password is only ever read from standard input, and only with --password-stdin.
  bool passwordFromStdin = false;
  uint8_t channel = 0;  // counted from 0, as on the wire
  double seconds = kDefaultSeconds;
  std::vector<TimedRequest> switches;
  std::vector<TimedRequest> ptzCommands;
  std::string documentsFolder;  // empty: the user's documents folder
  // The viewer's stores (ProbeStores.h): --use-settings and --server-record replace server, port,
  // user name and password; --list-records prints the record names and ends.
  bool useSettings = false;
  std::string serverRecord;
  bool listRecords = false;
  // Once the login is accepted by a server of the expected company, store the connection as the
  // viewer's settings, as its settings dialog does after a successful check.
  bool saveSettings = false;
  // Decode the stream as the player does and print a framemd5 line per picture (ProbeFrameMd5.h).
  bool framemd5 = false;
  // Write the stream as a playable file, .mp4 or .264 (ProbeRecord.h); empty: no recording.
  std::string recordFile;
  // Convert a stream dump into a playable file and end (DumpConversion.h); both empty: no conversion.
  std::string convertDumpFrom;
  std::string convertDumpTo;
  bool help = false;
};

// An entry of the table (tools/cli/OptionTable.h). An option of several values names each in its
// argument, blanks between them ("DUMP OUT"); apply then gets them joined by NUL bytes.
using ProbeOption = cli::TableOption<ProbeOptions>;

// Every option, in the order --help lists them.
const std::vector<ProbeOption>& ProbeOptionTable();

// Reads argv[1..]. False with a one-line message in *error on an unknown option, a missing or bad
// value, or a timed request after the end of the run. --help sets options->help and stops there.
bool ParseProbeOptions(int argc, const char* const* argv, ProbeOptions* options, std::string* error);

// The --help text.
std::string ProbeUsage();
