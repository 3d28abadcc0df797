// The command line of agent-sim: ParseOptions, Usage and the checks of Options.
#include "tools/agent-sim/CommandLine.h"

#include <arpa/inet.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>

#include "agent/WireMessages.h"

namespace agentsim {

namespace {

constexpr char kDemoUser[] = "demo";
constexpr char kDemoPassword[] = "demo";
constexpr size_t kCompanyBytes = 16;
constexpr int kMaxElementsPerPacket = 64;

bool ParseInt(const std::string& text, int low, int high, int* value) {
  if (text.empty()) {
    return false;
  }
  errno = 0;
  char* end = nullptr;
  const long v = std::strtol(text.c_str(), &end, 10);
  if (errno != 0 || end == nullptr || *end != '\0' || v < low || v > high) {
    return false;
  }
  *value = static_cast<int>(v);
  return true;
}

std::string RangeText(int low, int high) {
  return "a number from " + std::to_string(low) + " to " + std::to_string(high);
}

bool ParseAccount(const std::string& text, Account* account, std::string* error) {
  const size_t colon = text.find(':');
  if (colon == std::string::npos || colon == 0) {
    *error = "an account is NAME:PASSWORD";
    return false;
  }
  account->name = text.substr(0, colon);
  account->password = text.substr(colon + 1);
  return true;
}

bool ReadUsersFile(const std::string& path, std::vector<Account>* users, std::string* error) {
  std::ifstream in(path);
  if (!in) {
    *error = "cannot read the users file " + path;
    return false;
  }
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') {
      line.pop_back();
    }
    if (line.empty() || line[0] == '#') {
      continue;
    }
    Account account;
    if (!ParseAccount(line, &account, error)) {
      *error = path + " line " + std::to_string(number) + ": " + *error;
      return false;
    }
    users->push_back(std::move(account));
  }
  return true;
}

bool ParseChunking(const std::string& text, Chunking* chunking) {
  if (text == "whole") {
    *chunking = Chunking{};
    return true;
  }
  const size_t equals = text.find('=');
  if (equals == std::string::npos) {
    return false;
  }
  const std::string kind = text.substr(0, equals);
  const std::string number = text.substr(equals + 1);
  if (kind == "split") {
    chunking->mode = Chunking::Mode::kSplit;
    return ParseInt(number, 1, wire::kMaxElementValueBytes, &chunking->value);
  }
  if (kind == "merge") {
    chunking->mode = Chunking::Mode::kMerge;
    return ParseInt(number, 1, 1000, &chunking->value);
  }
  return false;
}

bool ParseFault(const std::string& text, Fault* fault) {
  struct Name {
    const char* text;
    Fault::Mode mode;
  };
  static const Name kNames[] = {
      {"none", Fault::Mode::kNone},
      {"refuse-login", Fault::Mode::kRefuseLogin},
      {"wrong-company", Fault::Mode::kWrongCompany},
      {"no-server-info", Fault::Mode::kNoServerInfo},
      {"idle", Fault::Mode::kIdle},
      {"oversize-length", Fault::Mode::kOversizeLength},
      {"bad-element-length", Fault::Mode::kBadElementLength},
      {"garbage", Fault::Mode::kGarbage},
      {"trickle", Fault::Mode::kTrickle},
  };
  for (const Name& name : kNames) {
    if (text == name.text) {
      fault->mode = name.mode;
      fault->value = 0;
      return true;
    }
  }
  const std::string closeAfter = "close-after=";
  if (text.rfind(closeAfter, 0) == 0) {
    fault->mode = Fault::Mode::kCloseAfter;
    return ParseInt(text.substr(closeAfter.size()), 1, INT_MAX, &fault->value);
  }
  return false;
}

}  // namespace

bool IsLoopbackAddress(const std::string& address) {
  in_addr a{};
  if (inet_pton(AF_INET, address.c_str(), &a) != 1) {
    return false;
  }
  return (ntohl(a.s_addr) >> 24) == 127;
}

std::string ListenAddressWarning(const std::string& address) {
  if (IsLoopbackAddress(address)) {
    return std::string();
  }
  return "warning: listening on " + address +
         ", which is not a loopback address; passwords travel in clear text";
}

bool CheckOptions(const Options& o, std::string* error) {
  in_addr a{};
  if (inet_pton(AF_INET, o.listenAddress.c_str(), &a) != 1) {
    *error = "--listen needs an IPv4 address, not '" + o.listenAddress + "'";
    return false;
  }
  for (const Account& account : o.users) {
    if (account.name.empty() ||
        account.name.size() > static_cast<size_t>(wire::kUserNameFieldBytes - 1)) {
      *error = "user names have 1 to 31 characters";
      return false;
    }
    if (account.password.size() > static_cast<size_t>(wire::kPasswordFieldBytes - 1)) {
      *error = "the password of " + account.name + " is longer than 15 characters";
      return false;
    }
  }
  if (o.company.size() > kCompanyBytes) {
    *error = "--company takes at most 16 characters";
    return false;
  }
  struct Range {
    const char* name;
    int value;
    int low;
    int high;
  };
  const Range ranges[] = {
      {"--channels", o.channels, 1, 255},
      {"--size width", o.width, 16, 4096},
      {"--size height", o.height, 16, 4096},
      {"--fps", o.fps, 1, 120},
      {"--bitrate", o.bitrateKbps, 16, 100000},
      {"--gop", o.gop, 1, 1000},
      {"--elements-per-packet", o.elementsPerPacket, 1, kMaxElementsPerPacket},
      {"the send queue", o.sendQueueUnits, 0, 100000},
      {"--raw-port", o.rawPort, -1, 65535},
  };
  for (const Range& r : ranges) {
    if (r.value < r.low || r.value > r.high) {
      *error = std::string(r.name) + " takes " + RangeText(r.low, r.high);
      return false;
    }
  }
  if (o.width % 2 != 0 || o.height % 2 != 0) {
    *error = "--size takes an even width and height";
    return false;
  }
  if ((o.chunking.mode == Chunking::Mode::kSplit &&
       (o.chunking.value < 1 || o.chunking.value > wire::kMaxElementValueBytes)) ||
      (o.chunking.mode == Chunking::Mode::kMerge && o.chunking.value < 1)) {
    *error = "--chunking split=N takes N from 1 to 65535, merge=N takes N from 1";
    return false;
  }
  if (o.fault.mode == Fault::Mode::kCloseAfter && o.fault.value < 1) {
    *error = "--fault close-after=N takes N from 1";
    return false;
  }
  if (!o.sendLogFile.empty() && !o.sourceFile.empty()) {
    *error = "--send-log needs the test picture: the pictures of --source show no frame counter";
    return false;
  }
  return true;
}

std::string Usage() {
  return R"(Usage: agent-sim [OPTION]...
An agent server for Corvina Player: accepts logins, answers channel requests,
logs PTZ commands and streams live H.264 video of every channel.

Once it accepts connections it prints one line "listening on ADDR:PORT" on
standard output. Events go to standard error, one line each: connections,
logins (the user name only, never the password), channel requests, PTZ
commands, protocol errors and disconnects. Stop it with Ctrl-C.

SECURITY: the protocol carries the password in clear text. agent-sim binds to
the loopback address by default and warns when told to listen elsewhere.
Passwords given with --user are visible to other users of this machine in the
process list; prefer --users-file.

Listening:
  --listen ADDR          IPv4 address to listen on (default 127.0.0.1)
  --port N               TCP port (default 5600; 0 takes a free port)
  --raw-port N           also serve channel 0 as a plain H.264 elementary stream
                         (Annex B, nothing around it) on TCP port N of the same
                         address (0 takes a free port), for ordinary players:
                           ffplay -f h264 tcp://127.0.0.1:N
                         Every client that connects gets the live stream from
                         an IDR with its SPS and PPS on, the same pictures as
                         the agent clients of channel 0; several may connect.
                         One that reads too slowly loses whole access units
                         and resumes at the next IDR. After the "listening on"
                         line, standard output gets "raw stream on ADDR:PORT".

Accounts (a known name and password get LoginResponse 1, anything else
LoginResponse 2 and the connection stays open):
  --user NAME:PASSWORD   an account; repeatable. Names up to 31 characters,
                         passwords up to 15 (the fields of the login request)
  --users-file FILE      one NAME:PASSWORD a line; empty lines and lines
                         starting with # are skipped
  Without --user and --users-file the one account demo:demo is used.

Server information (sent after an accepted login):
  --company TEXT         company identifier, up to 16 characters
                         (default VELMORA-AGENT-1, the one the viewer expects)
  --channels N           channel count, 1 to 255 (default 4); channels count
                         from 0. A channel request at or beyond the count gets
                         result 0 and no stream; a login on such a channel is
                         accepted, with server information, and no stream

Video (per channel, encoded once and sent to every client watching it; a
client that logs in or switches channel starts with an IDR at once):
  --size WxH             test picture size, even numbers (default 352x288)
  --fps N                frames per second, 1 to 120 (default 25)
  --bitrate N            kbit/s (1 kbit = 1024 bits), 16 to 100000 (default 512)
  --gop N                an IDR every N frames, 1 to 1000 (default 25)
  --source FILE.264      play an Annex B H.264 file in a loop on every channel,
                         paced at --fps, instead of the test picture; a new
                         client gets the current group of pictures from its IDR
  The test picture (libx264: ultrafast, zerolatency, one slice per frame)
  shows the channel number, a running clock, the frame number and, in its top
  eighth, a machine-readable frame counter band: 16 blocks across the width,
  white and black (start marker), then the 13 low bits of the counter, most
  significant first (white = 1), then an even-parity block.

Stream after a login or channel switch: SystemPacket (bit rate, width, height,
frame rate), FrameValues and StreamValues in one packet, then the first chunk
as VideoStart holding an IDR access unit with its SPS and PPS, every later
chunk as VideoNext. A client that reads too slowly loses whole access units
and resumes at the next IDR.
  --chunking MODE        whole: one access unit per chunk, split over several
                         when it passes 65535 bytes (default);
                         split=N: every access unit cut into N-byte pieces;
                         merge=N: N access units per chunk
  --elements-per-packet N  video elements per packet, 1 to 64 (default 1);
                         a packet never passes 102402 bytes

PTZ commands (logged; they move channel C's synthetic camera until command 0):
  0 stop, 11/12 tilt up/down, 9/10 pan left/right, 6/5 zoom in/out,
  13/14 focus near/far, 7/8 iris open/close.

Faults, for testing clients:
  --fault MODE           refuse-login        every login gets result 2
                         wrong-company       ServerInfo says WRONG-COMPANY
                         no-server-info      no ServerInfo after the login
                         idle                nothing at all after the login
                                             response
                         close-after=N       close after N packets
                         oversize-length     after the ServerInfo, a length
                                             word of 102400, then silence
                         bad-element-length  before the stream, a VideoStart
                                             whose length passes its packet
                         garbage             64 KiB of random bytes after the
                                             login response, then silence
                         trickle             every packet written one byte per
                                             send (1 ms apart up to 128 bytes)

Robustness: garbage, wrong or huge lengths, half packets (10 s without the
rest) and abrupt closes end that client's session with a log line; the server
and the other sessions go on. At most 256 connections at once.

Latency measurements:
  --send-log FILE        write when each picture of channel 0 was handed to a
                         client's socket, one line per picture and kind of
                         client, the first hand-over only:
                           COUNTER MONOTONIC_NS KIND
                         COUNTER: the frame counter (the band shows it modulo
                         8192; it starts at 0 with the channel's encoder, again
                         after nobody watched); MONOTONIC_NS: CLOCK_MONOTONIC in
                         nanoseconds when the send call that took the picture's
                         last byte returned; KIND: agent or raw. Lines are
                         written a few times a second. Test picture only.

Other:
  --quiet                no event lines on standard error (the warning about a
                         listening address other than loopback still shows)
  -h, --help             this text

Load test (50 clients on 4 channels for 30 seconds, each decoding its stream),
from the build folder:
  AGENTSIM_BENCH_SECONDS=30 AGENTSIM_BENCH_DECODE=1 bench/agent_sim_bench \
    --benchmark_filter='BM_Serve/width:352/height:288/clients:50'
)";
}

bool ParseOptions(int argc, char** argv, Options* options, std::string* error,
                  bool* wantsHelp) {
  Options o;
  o.port = kDefaultCommandLinePort;
  bool accountsGiven = false;
  if (wantsHelp != nullptr) {
    *wantsHelp = false;
  }
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "-h" || arg == "--help") {
      *error = Usage();
      if (wantsHelp != nullptr) {
        *wantsHelp = true;
      }
      return true;
    }
    if (arg == "--quiet") {
      o.logToStandardError = false;
      continue;
    }
    std::string value;
    const size_t equals = arg.find('=');
    if (arg.rfind("--", 0) == 0 && equals != std::string::npos) {
      value = arg.substr(equals + 1);
      arg = arg.substr(0, equals);
    } else if (i + 1 < argc) {
      value = argv[++i];
    } else {
      *error = "unknown option or missing value: " + arg + " (see --help)";
      return false;
    }

    bool ok = true;
    std::string why;
    if (arg == "--listen") {
      o.listenAddress = value;
    } else if (arg == "--port") {
      int port = 0;
      ok = ParseInt(value, 0, 65535, &port);
      o.port = static_cast<uint16_t>(port);
      why = RangeText(0, 65535);
    } else if (arg == "--raw-port") {
      ok = ParseInt(value, 0, 65535, &o.rawPort);
      why = RangeText(0, 65535);
    } else if (arg == "--send-log") {
      ok = !value.empty();
      o.sendLogFile = value;
      why = "a file name";
    } else if (arg == "--user") {
      Account account;
      ok = ParseAccount(value, &account, &why);
      o.users.push_back(std::move(account));
      accountsGiven = true;
    } else if (arg == "--users-file") {
      ok = ReadUsersFile(value, &o.users, &why);
      accountsGiven = true;
    } else if (arg == "--company") {
      o.company = value;
    } else if (arg == "--channels") {
      ok = ParseInt(value, 1, 255, &o.channels);
      why = RangeText(1, 255);
    } else if (arg == "--size") {
      const size_t x = value.find('x');
      ok = x != std::string::npos && ParseInt(value.substr(0, x), 16, 4096, &o.width) &&
           ParseInt(value.substr(x + 1), 16, 4096, &o.height);
      why = "WIDTHxHEIGHT, each from 16 to 4096";
    } else if (arg == "--fps") {
      ok = ParseInt(value, 1, 120, &o.fps);
      why = RangeText(1, 120);
    } else if (arg == "--bitrate") {
      ok = ParseInt(value, 16, 100000, &o.bitrateKbps);
      why = RangeText(16, 100000);
    } else if (arg == "--gop") {
      ok = ParseInt(value, 1, 1000, &o.gop);
      why = RangeText(1, 1000);
    } else if (arg == "--source") {
      o.sourceFile = value;
    } else if (arg == "--chunking") {
      ok = ParseChunking(value, &o.chunking);
      why = "whole, split=N (1 to 65535) or merge=N (1 to 1000)";
    } else if (arg == "--elements-per-packet") {
      ok = ParseInt(value, 1, kMaxElementsPerPacket, &o.elementsPerPacket);
      why = RangeText(1, kMaxElementsPerPacket);
    } else if (arg == "--fault") {
      ok = ParseFault(value, &o.fault);
      why = "refuse-login, wrong-company, no-server-info, idle, close-after=N, oversize-length, "
            "bad-element-length, garbage or trickle";
    } else {
      *error = "unknown option: " + arg + " (see --help)";
      return false;
    }
    if (!ok) {
      *error = arg + ": " + (why.empty() ? "bad value" : why) + " (got '" + value + "')";
      return false;
    }
  }
  if (!accountsGiven) {
    o.users.push_back(Account{kDemoUser, kDemoPassword});
  }
  if (!CheckOptions(o, error)) {
    return false;
  }
  *options = std::move(o);
  return true;
}

}  // namespace agentsim
