// The command line of agent-sim: one table of options, in the sections of the --help text, from
// which both ParseOptions and Usage are made (tools/cli/OptionTable.h); and the checks of Options.
#include "tools/agent-sim/CommandLine.h"

#include <arpa/inet.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "tools/cli/OptionTable.h"
#include "wire/WireMessages.h"

namespace agentsim {

namespace {

constexpr char kDemoUser[] = "demo";
constexpr char kDemoPassword[] = "demo";
constexpr size_t kCompanyBytes = 16;
// Used by the --elements-per-packet option and by CheckOptions, so both hold the same upper limit.
constexpr int kMaxElementsPerPacket = 64;

// Accepts a whole decimal number within low and high, both included, and writes *value only on
// success. "12x" fails because strtol stops at the x; "x" fails because it stops at once. Leading
// blanks and a sign are accepted, as strtol takes them.
bool ParseInt(const std::string& text, int low, int high, int* value) {
  // strtol turns an empty text into 0 with end on the terminator, which would otherwise pass as a
  // valid 0.
  if (text.empty()) {
    return false;
  }
  // strtol sets errno on overflow but does not clear it on success, so an old error would make a
  // good number fail.
  errno = 0;
  char* end = nullptr;
  const long v = std::strtol(text.c_str(), &end, 10);
  if (errno != 0 || end == nullptr || *end != '\0' || v < low || v > high) {
    return false;
  }
  *value = static_cast<int>(v);
  return true;
}

// Shared by ParseNumber and CheckOptions, so a range reads the same whichever of them rejects the
// value.
std::string RangeText(int low, int high) {
  return "a number from " + std::to_string(low) + " to " + std::to_string(high);
}

// Splits at the first colon only, so a password may hold colons: "ann:a:b" gives the name ann and
// the password a:b. "ann:" is an account with an empty password, while ":x" and a text without a
// colon are refused. Lengths are left to CheckOptions.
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

// Appends to *users, so accounts from several files and from --user add up. Reading stops at the
// first bad line; accounts taken before it stay in the list, which ParseOptions then discards with
// the rest.
bool ReadUsersFile(const std::string& path, std::vector<Account>* users, std::string* error) {
  std::ifstream in(path);
  if (!in) {
    *error = "cannot read the users file " + path;
    return false;
  }
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    // Counts skipped lines too, so the number in an error message matches the line in the file.
    ++number;
    // getline removes only the line feed. In a file with CRLF line ends the carriage return would
    // become the last character of the password, and the login would fail.
    if (!line.empty() && line.back() == '\r') {
      line.pop_back();
    }
    // As a result, an account name that begins with # can only be given with --user.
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

// Turns "split=1000" into mode kSplit with value 1000, and "merge=3" into kMerge with 3. The mode
// is written before the number is checked, so after a false return *chunking may be half changed
// and must not be used.
bool ParseChunking(const std::string& text, Chunking* chunking) {
  // Resets both mode and value, so a later "whole" undoes an earlier split or merge on the same
  // command line.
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
    // The upper limit is the largest value that one wire element can carry, since a piece travels
    // in a single element.
    return ParseInt(number, 1, wire::kMaxElementValueBytes, &chunking->value);
  }
  if (kind == "merge") {
    chunking->mode = Chunking::Mode::kMerge;
    return ParseInt(number, 1, 1000, &chunking->value);
  }
  return false;
}

// Looks for an exact match among the plain fault names first, then for the one fault that carries
// a number. Anything else returns false and leaves *fault as it was.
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
      // Clears the packet count that an earlier close-after=N on the same command line may have
      // left.
      fault->value = 0;
      return true;
    }
  }
  const std::string closeAfter = "close-after=";
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  // "close-after=3" passes on "3"; "close-after" without the equals sign matches nothing and is
  // refused.
  if (text.rfind(closeAfter, 0) == 0) {
    fault->mode = Fault::Mode::kCloseAfter;
    return ParseInt(text.substr(closeAfter.size()), 1, INT_MAX, &fault->value);
  }
  return false;
}

// What the command line fills: the options and what it said besides them.
struct CommandLine {
  Options options;
  bool accountsGiven = false;  // --user or --users-file: no demo account
  bool wantsHelp = false;
};

// An option of the table. A bad value's apply leaves in *error why it is bad; ParseOptions names
// the option and the value around it. An option without a value is known by its whole word only.
using Option = cli::TableOption<CommandLine>;

// A part of the --help text: its lines above the options, the options, its lines below them (or
// null). The help lists the sections in this order, a blank line between them.
struct Section {
  const char* text;
  std::vector<Option> options;
  const char* after;
};

constexpr cli::HelpLayout kHelpLayout = {25, false};

// A number from low to high; false with the range in *error.
bool ParseNumber(const std::string& text, int low, int high, int* value, std::string* error) {
  // Passes the text to ParseInt and adds the reason for a refusal; TakeOption then puts the
  // option's name in front of it and the given value behind it.
  if (!ParseInt(text, low, high, value)) {
    *error = RangeText(low, high);
    return false;
  }
  return true;
}

// An entry with nullptr in place of an argument name is a flag, and its apply gets an empty value.
// The apply functions capture nothing and write only to the CommandLine they are given, so the
// table stays constant over any number of parses. A repeated option overwrites its earlier value,
// except for accounts, which add up. Numeric limits stand here, in the help text and again in
// CheckOptions, so a change to one has to be made in all three.
const std::vector<Section> kSections = {
    {"Usage: agent-sim [OPTION]...\n"
     "An agent server for Corvina Player: accepts logins, answers channel requests,\n"
     "logs PTZ commands and streams live H.264 video of every channel.",
     {},
     nullptr},
    {"Once it accepts connections it prints one line \"listening on ADDR:PORT\" on\n"
     "standard output. Events go to standard error, one line each: connections,\n"
     "logins (the user name only, never the password), channel requests, PTZ\n"
     "commands, protocol errors and disconnects. Each session's last line before its\n"
     "disconnect sums it up: the packets received, whether all were well-formed, and\n"
     "its last PTZ command. When it stops, one line names every camera that a\n"
     "command still moves, or says that every camera stopped. Stop it with Ctrl-C.",
     {},
     nullptr},
    {"SECURITY: the protocol carries the password in clear text. agent-sim binds to\n"
     "the loopback address by default and warns when told to listen elsewhere.\n"
     "Passwords given with --user are visible to other users of this machine in the\n"
     "process list; prefer --users-file.",
     {},
     nullptr},
    {"Listening:",
     {
         {"--listen", "ADDR", "IPv4 address to listen on (default 127.0.0.1)",
          [](CommandLine& c, const std::string& v, std::string*) {
            // Stored unchecked; CheckOptions refuses anything that is not an IPv4 address.
            c.options.listenAddress = v;
            return true;
          }},
         {"--port", "N", "TCP port (default 5600; 0 takes a free port)",
          [](CommandLine& c, const std::string& v, std::string* error) {
            // ParseInt writes an int while the port field is a uint16_t. The range up to 65535
            // ensures that the cast below keeps the value.
            int port = 0;
            if (!ParseNumber(v, 0, 65535, &port, error)) {
              return false;
            }
            c.options.port = static_cast<uint16_t>(port);
            return true;
          }},
         {"--raw-port", "N",
          "also serve channel 0 as a plain H.264 elementary stream\n"
          "(Annex B, nothing around it) on TCP port N of the same\n"
          "address (0 takes a free port), for ordinary players:\n"
          "  ffplay -f h264 tcp://127.0.0.1:N\n"
          "Every client that connects gets the live stream from\n"
          "an IDR with its SPS and PPS on, the same pictures as\n"
          "the agent clients of channel 0; several may connect.\n"
          "One that reads too slowly loses whole access units\n"
          "and resumes at the next IDR. After the \"listening on\"\n"
          "line, standard output gets \"raw stream on ADDR:PORT\".",
          [](CommandLine& c, const std::string& v, std::string* error) {
            // Goes straight into the int field. CheckOptions also admits -1 there, a value this
            // option can't set.
            return ParseNumber(v, 0, 65535, &c.options.rawPort, error);
          }},
     },
     nullptr},
    {"Accounts (a known name and password get LoginResponse 1, anything else\n"
     "LoginResponse 2 and the connection stays open):",
     {
         {"--user", "NAME:PASSWORD",
          "an account; repeatable. Names up to 31 characters,\n"
          "passwords up to 15 (the fields of the login request)",
          [](CommandLine& c, const std::string& v, std::string* error) {
            Account account;
            const bool ok = ParseAccount(v, &account, error);
            // Added even when the parse failed, which has no effect: the false return ends
            // ParseOptions, and its options are dropped.
            c.options.users.push_back(std::move(account));
            c.accountsGiven = true;
            return ok;
          }},
         {"--users-file", "FILE",
          "one NAME:PASSWORD a line; empty lines and lines\n"
          "starting with # are skipped",
          [](CommandLine& c, const std::string& v, std::string* error) {
            // Set before the file is read and whatever it holds, so a file of nothing but comments
            // leaves no account at all instead of bringing in the demo one.
            c.accountsGiven = true;
            return ReadUsersFile(v, &c.options.users, error);
          }},
     },
     "  Without --user and --users-file the one account demo:demo is used."},
    {"Server information (sent after an accepted login):",
     {
         {"--company", "TEXT",
          "company identifier, up to 16 characters\n"
          "(default VELMORA-AGENT-1, the one the viewer expects)",
          [](CommandLine& c, const std::string& v, std::string*) {
            // The length is checked later, in CheckOptions.
            c.options.company = v;
            return true;
          }},
         {"--channels", "N",
          "channel count, 1 to 255 (default 4); channels count\n"
          "from 0. A channel request at or beyond the count gets\n"
          "result 0 and no stream; a login on such a channel is\n"
          "accepted, with server information, and no stream",
          [](CommandLine& c, const std::string& v, std::string* error) {
            return ParseNumber(v, 1, 255, &c.options.channels, error);
          }},
     },
     nullptr},
    {"Video (per channel, encoded once and sent to every client watching it; a\n"
     "client that logs in or switches channel starts with an IDR at once):",
     {
         {"--size", "WxH", "test picture size, even numbers (default 352x288)",
          [](CommandLine& c, const std::string& v, std::string* error) {
            const size_t x = v.find('x');
            // "640x480" is cut at the first x into 640 and 480. An odd number such as 353 passes
            // here and is refused by CheckOptions, so that sizes set without the command line meet
            // the same rule.
            if (x == std::string::npos || !ParseInt(v.substr(0, x), 16, 4096, &c.options.width) ||
                !ParseInt(v.substr(x + 1), 16, 4096, &c.options.height)) {
              *error = "WIDTHxHEIGHT, each from 16 to 4096";
              return false;
            }
            return true;
          }},
         {"--fps", "N", "frames per second, 1 to 120 (default 25)",
          [](CommandLine& c, const std::string& v, std::string* error) {
            return ParseNumber(v, 1, 120, &c.options.fps, error);
          }},
         {"--bitrate", "N", "kbit/s (1 kbit = 1024 bits), 16 to 100000 (default 512)",
          [](CommandLine& c, const std::string& v, std::string* error) {
            // Kept in units of 1024 bits; the channel multiplies when it opens its encoder, so 512
            // becomes 524288 bits per second.
            return ParseNumber(v, 16, 100000, &c.options.bitrateKbps, error);
          }},
         {"--gop", "N", "an IDR every N frames, 1 to 1000 (default 25)",
          [](CommandLine& c, const std::string& v, std::string* error) {
            return ParseNumber(v, 1, 1000, &c.options.gop, error);
          }},
         {"--source", "FILE.264",
          "play an Annex B H.264 file in a loop on every channel,\n"
          "paced at --fps, instead of the test picture; a new\n"
          "client gets the current group of pictures from its IDR",
          [](CommandLine& c, const std::string& v, std::string*) {
            c.options.sourceFile = v;
            return true;
          }},
     },
     "  The test picture (libx264: ultrafast, zerolatency, one slice per frame)\n"
     "  shows the channel number, a running clock, the frame number and, in its top\n"
     "  eighth, a machine-readable frame counter band: 16 blocks across the width,\n"
     "  white and black (start marker), then the 13 low bits of the counter, most\n"
     "  significant first (white = 1), then an even-parity block."},
    {"Test picture, for tests of clients:",
     {
         {"--channel-band", nullptr,
          "also a machine-readable channel band in the bottom\n"
          "eighth: 16 blocks across the width, black and white\n"
          "(start marker), the channel number counted from 1 in\n"
          "8 bits, most significant first (white = 1), five\n"
          "black blocks, then an even-parity block",
          [](CommandLine& c, const std::string&, std::string*) {
            c.options.channelBand = true;
            return true;
          }},
         {"--stall-channel", "C:N",
          "channel C (counted from 0) stops sending after N\n"
          "pictures of its encoder; its clients stay connected\n"
          "and hear nothing more, the other channels go on",
          [](CommandLine& c, const std::string& v, std::string* error) {
            const size_t colon = v.find(':');
            // "2:100" sets channel 2 and 100 pictures. The limit of 254 is the last channel of the
            // largest count, 255. Whether the channel exists can be told only in CheckOptions,
            // because --channels may follow later on the line.
            if (colon == std::string::npos || !ParseInt(v.substr(0, colon), 0, 254, &c.options.stallChannel) ||
                !ParseInt(v.substr(colon + 1), 0, INT_MAX, &c.options.stallAfterFrames)) {
              *error = "CHANNEL:PICTURES, the channel from 0 to 254, the pictures from 0";
              return false;
            }
            return true;
          }},
     },
     nullptr},
    {"Stream after a login or channel switch: SystemPacket (bit rate, width, height,\n"
     "frame rate), FrameValues and StreamValues in one packet, then the first chunk\n"
     "as VideoStart holding an IDR access unit with its SPS and PPS, every later\n"
     "chunk as VideoNext. A client that reads too slowly loses whole access units\n"
     "and resumes at the next IDR.",
     {
         {"--chunking", "MODE",
          "whole: one access unit per chunk, split over several\n"
          "when it passes 65535 bytes (default);\n"
          "split=N: every access unit cut into N-byte pieces;\n"
          "merge=N: N access units per chunk",
          [](CommandLine& c, const std::string& v, std::string* error) {
            // ParseChunking gives no reason of its own, so the accepted forms are listed here.
            if (!ParseChunking(v, &c.options.chunking)) {
              *error = "whole, split=N (1 to 65535) or merge=N (1 to 1000)";
              return false;
            }
            return true;
          }},
         {"--elements-per-packet", "N",
          "video elements per packet, 1 to 64 (default 1);\n"
          "a packet never passes 102402 bytes",
          [](CommandLine& c, const std::string& v, std::string* error) {
            // Uses the shared constant as its upper limit; the 64 in the help text above is
            // written out and has to follow it.
            return ParseNumber(v, 1, kMaxElementsPerPacket, &c.options.elementsPerPacket, error);
          }},
     },
     nullptr},
    {"PTZ commands (logged; they move channel C's synthetic camera until command 0):\n"
     "  0 stop, 11/12 tilt up/down, 9/10 pan left/right, 6/5 zoom in/out,\n"
     "  13/14 focus near/far, 7/8 iris open/close.",
     {},
     nullptr},
    {"Faults, for testing clients:",
     {
         {"--fault", "MODE",
          "refuse-login        every login gets result 2\n"
          "wrong-company       ServerInfo says WRONG-COMPANY\n"
          "no-server-info      no ServerInfo after the login\n"
          "idle                nothing at all after the login\n"
          "                    response\n"
          "close-after=N       close after N packets\n"
          "oversize-length     after the ServerInfo, a length\n"
          "                    word of 102400, then silence\n"
          "bad-element-length  before the stream, a VideoStart\n"
          "                    whose length passes its packet\n"
          "garbage             64 KiB of random bytes after the\n"
          "                    login response, then silence\n"
          "trickle             every packet written one byte per\n"
          "                    send (1 ms apart up to 128 bytes)",
          [](CommandLine& c, const std::string& v, std::string* error) {
            if (!ParseFault(v, &c.options.fault)) {
              *error =
                  "refuse-login, wrong-company, no-server-info, idle, close-after=N, oversize-length, "
                  "bad-element-length, garbage or trickle";
              return false;
            }
            return true;
          }},
     },
     nullptr},
    {"Robustness: garbage, wrong or huge lengths, half packets (10 s without the\n"
     "rest) and abrupt closes end that client's session with a log line; the server\n"
     "and the other sessions go on. At most 256 connections at once.",
     {},
     nullptr},
    {"Latency measurements:",
     {
         {"--send-log", "FILE",
          "write when each picture of channel 0 was handed to a\n"
          "client's socket, one line per picture and kind of\n"
          "client, the first hand-over only:\n"
          "  COUNTER MONOTONIC_NS KIND\n"
          "COUNTER: the frame counter (the band shows it modulo\n"
          "8192; it starts at 0 with the channel's encoder, again\n"
          "after nobody watched); MONOTONIC_NS: CLOCK_MONOTONIC in\n"
          "nanoseconds when the send call that took the picture's\n"
          "last byte returned; KIND: agent or raw. Lines are\n"
          "written a few times a second. Test picture only.",
          [](CommandLine& c, const std::string& v, std::string* error) {
            c.options.sendLogFile = v;
            // An empty name would read as "no send log" in CheckOptions, so the option would be
            // dropped silently; it is refused here instead.
            if (v.empty()) {
              *error = "a file name";
              return false;
            }
            return true;
          }},
     },
     nullptr},
    {"Other:",
     {
         {"--quiet", nullptr,
          "no event lines on standard error (the warning about a\n"
          "listening address other than loopback still shows)",
          [](CommandLine& c, const std::string&, std::string*) {
            c.options.logToStandardError = false;
            return true;
          }},
         {"-h, --help", nullptr, "this text",
          [](CommandLine& c, const std::string&, std::string*) {
            // Only leaves a mark; ParseOptions looks at it after each option and ends the parse.
            c.wantsHelp = true;
            return true;
          }},
     },
     nullptr},
    {"Load test (50 clients on 4 channels for 30 seconds, each decoding its stream),\n"
     "from the build folder:\n"
     "  AGENTSIM_BENCH_SECONDS=30 AGENTSIM_BENCH_DECODE=1 bench/agent_sim_bench \\\n"
     "    --benchmark_filter='BM_Serve/width:352/height:288/clients:50'",
     {},
     nullptr},
};

// The first option of any section known by name, or null.
const Option* FindOption(const std::string& name) {
  // Goes through the sections in help order and returns the first match. The pointer leads into
  // the constant table, so it stays valid after the call.
  for (const Section& section : kSections) {
    if (const Option* option = cli::FindOption(section.options, name)) {
      return option;
    }
  }
  return nullptr;
}

// Reads the option at argv[*i] and, unless it is a flag or "--name=value", its value from the next
// word; *i is left on the last word taken. False with the message for the command line.
bool TakeOption(int argc, char** argv, int* i, CommandLine* line, std::string* error) {
  const std::string word = argv[*i];
  // The whole word is looked up before it is split, because a flag takes no value and must not
  // swallow the next word. "--quiet --port 5700" therefore leaves --port to be read as an option
  // of its own.
  const Option* flag = FindOption(word);
  if (flag != nullptr && flag->argument == nullptr) {
    return flag->apply(*line, std::string(), error);
  }
  cli::OptionWord split = cli::SplitOptionWord(word);
  if (!split.hasInlineValue) {
    // The name has not been looked up yet at this point, so the message covers both cases: an
    // unknown last word and a known option whose value is absent.
    if (*i + 1 >= argc) {
      *error = "unknown option or missing value: " + word + " (see --help)";
      return false;
    }
    // Moves the caller's index onto the value, so the loop in ParseOptions goes on behind it: for
    // "--port 5700" at 1 and 2, *i ends at 2 and the next word read is 3. The value is taken as it
    // stands, even when it begins with dashes.
    split.value = argv[++*i];
  }
  const Option* option = FindOption(split.name);
  // A flag written with a value, such as "--quiet=1", also ends here, since it matched no whole
  // word above.
  if (option == nullptr || option->argument == nullptr) {
    *error = "unknown option: " + split.name + " (see --help)";
    return false;
  }
  std::string why;
  // The reason goes into a separate string so that the message can be put around it, as in "--fps:
  // a number from 1 to 120 (got '500')". An apply that leaves it empty gets "bad value".
  if (!option->apply(*line, split.value, &why)) {
    *error = split.name + ": " + (why.empty() ? "bad value" : why) + " (got '" + split.value + "')";
    return false;
  }
  return true;
}

}  // namespace

bool IsLoopbackAddress(const std::string& address) {
  in_addr a{};
  // Only dotted IPv4 text converts, so a host name such as "localhost" counts as not loopback.
  if (inet_pton(AF_INET, address.c_str(), &a) != 1) {
    return false;
  }
  return (ntohl(a.s_addr) >> 24) == 127;
}

// An empty string means that there is nothing to warn about.
std::string ListenAddressWarning(const std::string& address) {
  if (IsLoopbackAddress(address)) {
    return std::string();
  }
  return "warning: listening on " + address + ", which is not a loopback address; passwords travel in clear text";
}

// Tests the finished options as a whole and stops at the first problem, with its message in
// *error. It repeats the ranges of the option table, so Options filled by code and not by
// ParseOptions can be held to the same limits. Rules that tie two options together can only be
// tested here, once both are known.
bool CheckOptions(const Options& o, std::string* error) {
  in_addr a{};
  if (inet_pton(AF_INET, o.listenAddress.c_str(), &a) != 1) {
    *error = "--listen needs an IPv4 address, not '" + o.listenAddress + "'";
    return false;
  }
  for (const Account& account : o.users) {
    // One byte of the wire field is left over, so a field of 32 bytes takes names of up to 31
    // characters.
    if (account.name.empty() || account.name.size() > static_cast<size_t>(wire::kUserNameFieldBytes - 1)) {
      *error = "user names have 1 to 31 characters";
      return false;
    }
    // An empty password passes; only the upper length is limited.
    if (account.password.size() > static_cast<size_t>(wire::kPasswordFieldBytes - 1)) {
      *error = "the password of " + account.name + " is longer than 15 characters";
      return false;
    }
  }
  // No byte is held back here, unlike for names and passwords: 16 characters pass and 17 fail.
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
  // Both ends of each range are allowed. The send queue has no option on the command line, so its
  // row carries a plain description in place of an option name.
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
  // Reports the first row out of range; fps 500 gives "--fps takes a number from 1 to 120".
  for (const Range& r : ranges) {
    if (r.value < r.low || r.value > r.high) {
      *error = std::string(r.name) + " takes " + RangeText(r.low, r.high);
      return false;
    }
  }
  // The ranges above let 353x288 through; this test is the one that refuses it.
  if (o.width % 2 != 0 || o.height % 2 != 0) {
    *error = "--size takes an even width and height";
    return false;
  }
  // A split size must fit into one element, so it has an upper limit. For merge only the lower one
  // is tested; the limit of 1000 applies just to the command line.
  if ((o.chunking.mode == Chunking::Mode::kSplit &&
       (o.chunking.value < 1 || o.chunking.value > wire::kMaxElementValueBytes)) ||
      (o.chunking.mode == Chunking::Mode::kMerge && o.chunking.value < 1)) {
    *error = "--chunking split=N takes N from 1 to 65535, merge=N takes N from 1";
    return false;
  }
  // The count matters for this fault alone; the other modes carry 0 and would fail the test.
  if (o.fault.mode == Fault::Mode::kCloseAfter && o.fault.value < 1) {
    *error = "--fault close-after=N takes N from 1";
    return false;
  }
  // -1 stands for no stalled channel and passes. With 4 channels the highest that can stall is 3,
  // as they count from 0.
  if (o.stallChannel < -1 || o.stallChannel >= o.channels || o.stallAfterFrames < 0) {
    *error = "--stall-channel takes a channel below --channels and a number of pictures from 0";
    return false;
  }
  // Tests the channel number and not the picture count, so the default of no stalled channel goes
  // together with a source file.
  if (o.stallChannel >= 0 && !o.sourceFile.empty()) {
    *error = "--stall-channel needs the test picture";
    return false;
  }
  if (!o.sendLogFile.empty() && !o.sourceFile.empty()) {
    *error = "--send-log needs the test picture: the pictures of --source show no frame counter";
    return false;
  }
  return true;
}

std::string Usage() {
  std::string text;
  for (const Section& section : kSections) {
    // Puts the blank line between sections and none ahead of the first.
    if (!text.empty()) {
      text += "\n";
    }
    text += std::string(section.text) + "\n" + cli::HelpRows(section.options, kHelpLayout);
    if (section.after != nullptr) {
      text += std::string(section.after) + "\n";
    }
  }
  return text;
}

// Fills a local CommandLine and moves its options to *options only at the very end, so after a
// failure or a help request *options is unchanged. A true return therefore does not by itself mean
// that options were delivered: a caller that accepts --help has to look at *wantsHelp as well.
bool ParseOptions(int argc, char** argv, Options* options, std::string* error, bool* wantsHelp) {
  CommandLine line;
  // Set before the words are read, so that --port can replace it.
  line.options.port = kDefaultCommandLinePort;
  if (wantsHelp != nullptr) {
    *wantsHelp = false;
  }
  for (int i = 1; i < argc; ++i) {
    if (!TakeOption(argc, argv, &i, &line, error)) {
      return false;
    }
    // Help ends the parse at once, without the later words and without CheckOptions. "--help --fps
    // 500" returns the help text, while "--fps 500 --help" fails on the frame rate first. The text
    // travels in *error although the result is true.
    if (line.wantsHelp) {
      *error = Usage();
      if (wantsHelp != nullptr) {
        *wantsHelp = true;
      }
      return true;
    }
  }
  // Decided after the last word, because an account option may stand anywhere on the line.
  if (!line.accountsGiven) {
    line.options.users.push_back(Account{kDemoUser, kDemoPassword});
  }
  // Runs after all words are read, so options that depend on each other may come in any order.
  if (!CheckOptions(line.options, error)) {
    return false;
  }
  *options = std::move(line.options);
  return true;
}

}  // namespace agentsim
