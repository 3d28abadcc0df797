/*
 * Turns the command line into a ProbeOptions and makes the help text, both from kOptions. For each
 * word the parser splits off an inline value, finds the entry, gathers as many values as the
 * entry's argument text has words, and hands them to its apply function, which checks and stores
 * them. Rules that involve two options are checked after the last word, because options may come
 * in any order. The first problem ends the parse with its message, and fields set before it stay
 * set.
 */
#include "tools/probe/ProbeOptions.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <sstream>

#include "record/StreamRecorder.h"

namespace {

// from_chars accepts no blanks, no sign and no base prefix, and reports a number beyond 32 bits as
// a problem. It does stop quietly at the first foreign character, so "80x" is refused only by the
// check of `end`. Leading zeros pass: "007" is 7. *value is written on success only.
bool ParseUnsigned(const std::string& text, uint32_t max, uint32_t* value) {
  uint32_t number = 0;
  const auto [end, problem] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (text.empty() || problem != std::errc() || end != text.data() + text.size() || number > max) {
    return false;
  }
  *value = number;
  return true;
}

// The character check comes first because strtod by itself would also take leading blanks, signs,
// exponents, hexadecimal, "inf" and "nan". What passes it can still be malformed: for "1.2.3"
// strtod stops at the second point and for "." it converts nothing, and both fail the comparison
// of `end`. Zero and exactly 86400 (24 hours) are accepted. *seconds keeps its old value on
// failure.
bool ParseSeconds(const std::string& text, double* seconds) {
  if (text.empty() || text.find_first_not_of("0123456789.") != std::string::npos) {
    return false;
  }
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  if (end != text.c_str() + text.size() || !std::isfinite(value) || value > 24 * 3600.0) {
    return false;
  }
  *seconds = value;
  return true;
}

// VALUE@SECONDS, VALUE 0 to 255.
bool ParseTimed(const std::string& option, const std::string& text, ProbeOptions::TimedRequest* request,
                std::string* error) {
  const size_t at = text.find('@');
  uint32_t value = 0;
  if (at == std::string::npos || !ParseUnsigned(text.substr(0, at), 255, &value) ||
      !ParseSeconds(text.substr(at + 1), &request->atSeconds)) {
    *error = option + " takes N@SECONDS (N from 0 to 255, SECONDS from the login, e.g. 2@1.5), not '" + text + "'";
    return false;
  }
  request->value = static_cast<uint8_t>(value);
  return true;
}

// A file name the recorder writes: .mp4 or .264.
bool CheckRecordingName(const std::string& option, const std::string& path, std::string* error) {
  // Only the answer matters here, the format itself is dropped. Asking while parsing refuses a
  // wrong file name before any login or conversion begins.
  StreamRecorder::Format format;
  if (!StreamRecorder::FormatOfPath(path, &format)) {
    *error = option + " writes a .mp4 or a .264 file, not '" + path + "'";
    return false;
  }
  return true;
}

// The number of values an option takes: the words of its argument.
int ValueCount(const ProbeOption& option) {
  if (option.argument == nullptr) {
    return 0;
  }
  const std::string argument = option.argument;
  // "HOST" has no blank and means one value, "DUMP OUT" has one and means two. A blank in an
  // argument text is therefore never mere wording: it makes the parser take another word.
  return 1 + static_cast<int>(std::count(argument.begin(), argument.end(), ' '));
}

// The help of a long option starts on the next line.
constexpr cli::HelpLayout kHelpLayout = {22, true};

// The apply functions capture nothing, as the plain function pointer in the entry requires. Each
// sees its own value alone and stores it only after its checks. Given twice, an option keeps the
// last value, except --switch and --ptz, which append.
const std::vector<ProbeOption> kOptions = {
    {"--server", "HOST", "the agent server, a dotted address or a name (default 127.0.0.1)",
     [](ProbeOptions& o, const std::string& v, std::string* error) {
       // An empty value does get this far, from "--server=" or from an empty quoted word.
       if (v.empty()) {
         *error = "--server needs a host";
         return false;
       }
       o.server = v;
       return true;
     }},
    {"--port", "N", "its port (default 5600)",
     [](ProbeOptions& o, const std::string& v, std::string* error) {
       uint32_t port = 0;
       // ParseUnsigned has no lower bound, so 0 is refused separately. The upper bound keeps the
       // cast to uint16_t below from cutting anything off.
       if (!ParseUnsigned(v, 65535, &port) || port == 0) {
         *error = "--port takes a number from 1 to 65535, not '" + v + "'";
         return false;
       }
       o.port = static_cast<uint16_t>(port);
       return true;
     }},
    {"--user", "NAME", "the user name of the login",
     [](ProbeOptions& o, const std::string& v, std::string*) {
       o.userName = v;
       return true;
     }},
    {"--password-stdin", nullptr, "read the password from the first line of standard input",
     [](ProbeOptions& o, const std::string&, std::string*) {
       o.passwordFromStdin = true;
       return true;
     }},
    {"--channel", "N", "the channel the login asks for, counted from 0 (default 0)",
     [](ProbeOptions& o, const std::string& v, std::string* error) {
       uint32_t channel = 0;
       if (!ParseUnsigned(v, 255, &channel)) {
         *error = "--channel takes a number from 0 to 255, not '" + v + "'";
         return false;
       }
       o.channel = static_cast<uint8_t>(channel);
       return true;
     }},
    {"--seconds", "S", "how long to stay after the login was accepted (default 10)",
     [](ProbeOptions& o, const std::string& v, std::string* error) {
       if (!ParseSeconds(v, &o.seconds)) {
         *error = "--seconds takes a number of seconds, not '" + v + "'";
         return false;
       }
       return true;
     }},
    {"--switch", "CH@SEC", "ask for channel CH at SEC seconds after the login (repeatable)",
     [](ProbeOptions& o, const std::string& v, std::string* error) {
       // The time is not compared with the length of the run yet, since a --seconds further on may
       // still change it.
       ProbeOptions::TimedRequest request;
       if (!ParseTimed("--switch", v, &request, error)) {
         return false;
       }
       o.switches.push_back(request);
       return true;
     }},
    {"--ptz", "CMD@SEC",
     "press a PTZ command at SEC seconds: stop, then CMD, as the pad does; 0@SEC only stops (repeatable)",
     [](ProbeOptions& o, const std::string& v, std::string* error) {
       ProbeOptions::TimedRequest request;
       if (!ParseTimed("--ptz", v, &request, error)) {
         return false;
       }
       o.ptzCommands.push_back(request);
       return true;
     }},
    {"--documents", "DIR", "where the stream dump videodata.264 goes (default the documents folder)",
     [](ProbeOptions& o, const std::string& v, std::string* error) {
       if (v.empty()) {
         *error = "--documents needs a folder";
         return false;
       }
       o.documentsFolder = v;
       return true;
     }},
    {"--use-settings", nullptr,
     "take server, port, user name and password from the viewer's settings, as its connection start does",
     [](ProbeOptions& o, const std::string&, std::string*) {
       o.useSettings = true;
       return true;
     }},
    {"--save-settings", nullptr,
     "once the login is accepted by a server of the expected company, store server, port, user name, the "
     "sealed password, the server's channel count and this channel as the viewer's settings",
     [](ProbeOptions& o, const std::string&, std::string*) {
       o.saveSettings = true;
       return true;
     }},
    {"--server-record", "NAME", "take user name, password, server and port from the viewer's server record NAME",
     [](ProbeOptions& o, const std::string& v, std::string* error) {
       if (v.empty()) {
         *error = "--server-record needs a record name";
         return false;
       }
       o.serverRecord = v;
       return true;
     }},
    {"--list-records", nullptr, "print the names of the server records in record.xml beside the program, one a line",
     [](ProbeOptions& o, const std::string&, std::string*) {
       o.listRecords = true;
       return true;
     }},
    {"--framemd5", nullptr, "decode the video as the viewer does and print one ffmpeg framemd5 line per picture",
     [](ProbeOptions& o, const std::string&, std::string*) {
       o.framemd5 = true;
       return true;
     }},
    {"--record", "FILE",
     "write the stream as FILE.mp4 (MP4, no re-encoding) or FILE.264 (elementary stream), from its first IDR "
     "picture; Ctrl-C ends the run and finishes the file",
     [](ProbeOptions& o, const std::string& v, std::string* error) {
       if (!CheckRecordingName("--record", v, error)) {
         return false;
       }
       o.recordFile = v;
       return true;
     }},
    {"--convert-dump", "DUMP OUT",
     "turn a stream dump (videodata.264) into OUT.mp4 or OUT.264 as --record writes it, and end (no login)",
     [](ProbeOptions& o, const std::string& v, std::string* error) {
       // The parser joins the two values with a NUL, so the first NUL is the border: "a.264", NUL,
       // "b.mp4" gives the dump a.264 and the output b.mp4. Blanks within either path are kept.
       const size_t split = v.find('\0');
       const std::string dump = v.substr(0, split);
       const std::string out = split == std::string::npos ? std::string() : v.substr(split + 1);
       if (dump.empty()) {
         *error = "--convert-dump needs the stream dump to read";
         return false;
       }
       if (!CheckRecordingName("--convert-dump", out, error)) {
         return false;
       }
       o.convertDumpFrom = dump;
       o.convertDumpTo = out;
       return true;
     }},
    {"--help", nullptr, "show this text",
     [](ProbeOptions& o, const std::string&, std::string*) {
       o.help = true;
       return true;
     }},
};

}  // namespace

const std::vector<ProbeOption>& ProbeOptionTable() {
  return kOptions;
}

bool ParseProbeOptions(int argc, const char* const* argv, ProbeOptions* options, std::string* error) {
  for (int i = 1; i < argc; ++i) {
    cli::OptionWord word = cli::SplitOptionWord(argv[i]);
    const std::string& name = word.name;
    // Caught before the lookup to give a more helpful answer than "unknown option". As the name is
    // already split off, "--password=x" ends here too, and the message does not repeat the value.
    if (name == "--password") {
      *error = "the password is read from standard input only: use --password-stdin";
      return false;
    }
    const ProbeOption* option = cli::FindOption(kOptions, name);
    if (option == nullptr) {
      *error = "unknown option '" + name + "' (see --help)";
      return false;
    }
    const int values = ValueCount(*option);
    if (values == 0 && word.hasInlineValue) {
      *error = name + " takes no value";
      return false;
    }
    std::string& value = word.value;
    // An inline value counts as the first one, so "--convert-dump=a.264 b.mp4" equals the form
    // with two separate words. Following words are taken whatever they look like: "--user --port"
    // sets the user name to "--port". Moving i along keeps the outer loop from reading them again
    // as options.
    for (int taken = word.hasInlineValue ? 1 : 0; taken < values; ++taken) {
      if (i + 1 >= argc) {
        *error = name + (values == 1 ? " needs a value (" : " needs values (") + option->argument + ")";
        return false;
      }
      if (taken > 0) {
        // NUL is the one character that cannot occur inside an argv word, so the join stays
        // unambiguous. It is appended as a char; the string literal "\0" would append nothing.
        value += '\0';
      }
      value += argv[++i];
    }
    if (!option->apply(*options, value, error)) {
      return false;
    }
    // Words after --help are not looked at and the checks below are skipped, but a mistake before
    // it has already ended the parse.
    if (options->help) {
      return true;
    }
  }
  if (!options->recordFile.empty() && !options->convertDumpFrom.empty()) {
    *error = "--convert-dump writes its own file: it takes no --record";
    return false;
  }
  for (const auto* list : {&options->switches, &options->ptzCommands}) {
    for (const ProbeOptions::TimedRequest& request : *list) {
      if (request.atSeconds > options->seconds) {
        // A stream prints 1.5 as "1.5", where std::to_string would make it "1.500000".
        std::ostringstream message;
        message << "a request at " << request.atSeconds << " s falls after the end of the run (--seconds "
                << options->seconds << ")";
        *error = message.str();
        return false;
      }
    }
  }
  return true;
}

// Only the option rows come from the table. The description before them and the exit statuses
// after them are written by hand, so a change to an output line, a status number or the 30 s wait
// has to be made here as well.
std::string ProbeUsage() {
  std::ostringstream text;
  text << "usage: corvina-probe --server HOST --port N --user NAME --password-stdin [options]\n"
          "\n"
          "A command-line client of the agent protocol, built on the viewer's own classes. It logs in,\n"
          "stays for a while, takes the video out of the frame queue (and so writes the stream dump),\n"
          "and prints one line per event in the user's language:\n"
          "  every status text as the main window would show it, 'link-down' for every lost link,\n"
          "  'server-info: company=<text> channels=<n>' once the login is accepted,\n"
          "  'stream: fps=<n> size=<w>x<h> bitrate=<n>kb' for every new stream description,\n"
          "  'chunks: <n> bytes: <m>' at the end.\n"
          "With --framemd5 it also prints, for every decoded picture, a line in the form of ffmpeg's\n"
          "framemd5 data lines ('0, <n>, <n>, 1, <size>, <md5>'), to compare with\n"
          "'ffmpeg -i stream.264 -f framemd5 -'; at the end the decoder is drained.\n"
          "With --record it writes the stream as a file every player opens and at the end prints\n"
          "'recorded: pictures=<n> size=<w>x<h> fps=<rate> file=<path>'. The file is written under a\n"
          "temporary name beside it (FILE.<pid>.part) and named only when it is finished; a recording\n"
          "that fails (a folder that does not exist, a full disk) leaves no file. The MP4 file takes the\n"
          "frame rate of the stream description and one picture size (a recording ends before a\n"
          "picture of another size; .264 takes every size). Ctrl-C (SIGINT) and SIGTERM end the run as\n"
          "if its time were up, and the file is finished.\n"
          "--convert-dump DUMP OUT converts the records of a stream dump the same way, at the frame\n"
          "rate of the stream's own timing information (else 25). A dump cut short or holding\n"
          "something else after its records is converted up to its last whole record, and standard\n"
          "error says at which byte it stopped; the exit status is 0 when OUT was written.\n"
          "A refused login prints the login failure text on standard error.\n"
          "\n"
          "The password is read from standard input only (the first line), never from the command\n"
          "line. It travels to the server in clear text, as the protocol has it.\n"
          "\n"
          "options:\n";
  text << cli::HelpRows(kOptions, kHelpLayout);
  text << "\n"
          "exit status: 0 when the login was accepted and a stream description arrived; otherwise\n"
          "1 bad command line, 2 connection failed, 3 login refused, 4 no answer in 30 s (or stopped\n"
          "before one), 5 no stream description, 6 no language file, 7 --record or --convert-dump\n"
          "wrote no file, 8 --save-settings stored nothing (another company, or the store failed);\n"
          "with a one-line reason on standard error.\n";
  return text.str();
}
