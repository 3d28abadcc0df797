// agent-sim's command line: every option read into Options, the defaults, the demo account, the
// users file, and the refusals of bad values.
#include "tools/agent-sim/AgentSim.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/TempDir.h"
#include "tools/agent-sim/CommandLine.h"

namespace agentsim {
namespace {

// Builds an argv for ParseOptions with the program's name in front, since the options proper start
// at argv[1]. The arguments come by value because argv wants pointers to writable characters, and
// a.data() points into this copy. No null pointer closes argv: the parser has to go by the count.
bool Parse(std::vector<std::string> args, Options* options, std::string* error, bool* help = nullptr) {
  args.insert(args.begin(), "agent-sim");
  std::vector<char*> argv;
  // The pointers are taken after the insert above. Inserting moves the strings, and a short string
  // holds its characters inside itself, so pointers taken earlier would dangle.
  for (std::string& a : args) {
    argv.push_back(a.data());
  }
  return ParseOptions(static_cast<int>(argv.size()), argv.data(), options, error, help);
}

// An empty command line has to succeed and leave a server that can run as it is. The values
// expected here are also what other tests rest on: four channels make 3 the highest channel
// number, which is why BadValuesAreRefused can use "4:10".
TEST(CommandLineTest, Defaults) {
  Options o;
  std::string error;
  ASSERT_TRUE(Parse({}, &o, &error)) << error;
  EXPECT_EQ(o.listenAddress, "127.0.0.1");
  EXPECT_EQ(o.port, 5600);
  EXPECT_EQ(o.company, "VELMORA-AGENT-1");
  EXPECT_EQ(o.channels, 4);
  EXPECT_EQ(o.width, 352);
  EXPECT_EQ(o.height, 288);
  EXPECT_EQ(o.fps, 25);
  EXPECT_EQ(o.bitrateKbps, 512);
  EXPECT_EQ(o.gop, 25);
  EXPECT_TRUE(o.sourceFile.empty());
  EXPECT_EQ(o.chunking.mode, Chunking::Mode::kWhole);
  EXPECT_EQ(o.elementsPerPacket, 1);
  EXPECT_EQ(o.fault.mode, Fault::Mode::kNone);
  // Minus one stands for "off" because 0 is a usable value: EveryOption asks for --raw-port 0 and
  // expects it kept as 0. The command line itself refuses -1, so this state comes from leaving the
  // option out.
  EXPECT_EQ(o.rawPort, -1) << "no raw stream unless asked for";
  EXPECT_TRUE(o.sendLogFile.empty());
  EXPECT_FALSE(o.channelBand) << "the picture as it always was unless asked for";
  EXPECT_EQ(o.stallChannel, -1) << "no channel stalls unless asked for";
  ASSERT_EQ(o.users.size(), 1u) << "the demo account";
  EXPECT_EQ(o.users[0].name, "demo");
  EXPECT_EQ(o.users[0].password, "demo");
}

// Both spellings are mixed on purpose, "--name value" and "--name=value", and the values differ
// from the defaults, so an option that is read but not stored shows up.
TEST(CommandLineTest, EveryOption) {
  Options o;
  std::string error;
  // clang-format off
  ASSERT_TRUE(Parse({"--listen", "127.0.0.2", "--port=0", "--user", "alice:se:cret",
                     "--user=bob:", "--company", "ACME", "--channels", "16", "--size",
                     "1280x720", "--fps", "30", "--bitrate", "2048", "--gop", "50", "--source",
                     "a.264", "--chunking", "split=1000", "--elements-per-packet", "3", "--fault",
                     "close-after=7", "--quiet", "--raw-port", "0"},
                    &o, &error))
      << error;
  // clang-format on
  EXPECT_EQ(o.listenAddress, "127.0.0.2");
  EXPECT_EQ(o.port, 0);
  ASSERT_EQ(o.users.size(), 2u) << "no demo account once accounts are given";
  EXPECT_EQ(o.users[0].name, "alice");
  // The account is cut at its first colon: "alice:se:cret" gives the name "alice" and the password
  // "se:cret". A name can therefore hold no colon.
  EXPECT_EQ(o.users[0].password, "se:cret") << "the password may hold colons";
  EXPECT_EQ(o.users[1].name, "bob");
  // "bob:" is accepted with an empty password, while "bob" with no colon would be refused. The
  // empty name in ":pw" is refused too, as BadValuesAreRefused shows.
  EXPECT_EQ(o.users[1].password, "");
  EXPECT_EQ(o.company, "ACME");
  EXPECT_EQ(o.channels, 16);
  EXPECT_EQ(o.width, 1280);
  EXPECT_EQ(o.height, 720);
  EXPECT_EQ(o.fps, 30);
  EXPECT_EQ(o.bitrateKbps, 2048);
  EXPECT_EQ(o.gop, 50);
  EXPECT_EQ(o.sourceFile, "a.264");
  EXPECT_EQ(o.chunking.mode, Chunking::Mode::kSplit);
  EXPECT_EQ(o.chunking.value, 1000);
  EXPECT_EQ(o.elementsPerPacket, 3);
  EXPECT_EQ(o.fault.mode, Fault::Mode::kCloseAfter);
  EXPECT_EQ(o.fault.value, 7);
  EXPECT_FALSE(o.logToStandardError);
  EXPECT_EQ(o.rawPort, 0);

  // The send log needs the test picture, so it is read without --source.
  Options withLog;
  // EveryOption's first command line names a source file, and the log is refused together with
  // one, so the log has to be tried on a separate Options.
  ASSERT_TRUE(Parse({"--raw-port=5601", "--send-log", "/tmp/sent.txt"}, &withLog, &error)) << error;
  EXPECT_EQ(withLog.rawPort, 5601);
  EXPECT_EQ(withLog.sendLogFile, "/tmp/sent.txt");
}

TEST(CommandLineTest, ChannelBandAndStalledChannel) {
  Options o;
  std::string error;
  // Channels count from 0, so with nine of them 8 is the highest that can stall. "8:25" splits
  // into channel 8 and 25 frames. --channel-band is a flag and takes no word after it; were it to
  // swallow the next one, --stall-channel would be lost.
  ASSERT_TRUE(Parse({"--channels", "9", "--channel-band", "--stall-channel", "8:25"}, &o, &error)) << error;
  EXPECT_TRUE(o.channelBand);
  EXPECT_EQ(o.stallChannel, 8);
  EXPECT_EQ(o.stallAfterFrames, 25);
}

// Each row gives one option and expects the other setting at its default, so a chunking word must
// not touch the fault and the reverse. A mode without a number leaves the value at 0; "merge=4"
// stores 4.
TEST(CommandLineTest, ChunkingAndFaultNames) {
  struct Case {
    std::vector<std::string> args;
    Chunking::Mode chunking;
    int chunkingValue;
    Fault::Mode fault;
  };
  const Case cases[] = {
      {{"--chunking", "whole"}, Chunking::Mode::kWhole, 0, Fault::Mode::kNone},
      {{"--chunking", "merge=4"}, Chunking::Mode::kMerge, 4, Fault::Mode::kNone},
      {{"--fault", "refuse-login"}, Chunking::Mode::kWhole, 0, Fault::Mode::kRefuseLogin},
      {{"--fault", "wrong-company"}, Chunking::Mode::kWhole, 0, Fault::Mode::kWrongCompany},
      {{"--fault", "no-server-info"}, Chunking::Mode::kWhole, 0, Fault::Mode::kNoServerInfo},
      {{"--fault", "idle"}, Chunking::Mode::kWhole, 0, Fault::Mode::kIdle},
      {{"--fault", "oversize-length"}, Chunking::Mode::kWhole, 0, Fault::Mode::kOversizeLength},
      {{"--fault", "bad-element-length"}, Chunking::Mode::kWhole, 0, Fault::Mode::kBadElementLength},
      {{"--fault", "garbage"}, Chunking::Mode::kWhole, 0, Fault::Mode::kGarbage},
      {{"--fault", "trickle"}, Chunking::Mode::kWhole, 0, Fault::Mode::kTrickle},
  };
  // Options is made afresh for each row, so nothing carries over from the row before. The messages
  // print args[1], so a row needs at least two words.
  for (const Case& c : cases) {
    Options o;
    std::string error;
    ASSERT_TRUE(Parse(c.args, &o, &error)) << c.args[1] << ": " << error;
    EXPECT_EQ(o.chunking.mode, c.chunking) << c.args[1];
    EXPECT_EQ(o.chunking.value, c.chunkingValue) << c.args[1];
    EXPECT_EQ(o.fault.mode, c.fault) << c.args[1];
  }
}

// Many rows sit right at an edge: port 65536 is one above the highest TCP port, 256 channels one
// above the 255 allowed, and "353x288" has an odd width. The long name has 32 characters, the long
// password 16 and the company 17; keep those lengths when editing the strings. "12x" checks that
// digits followed by other text are not taken as 12.
TEST(CommandLineTest, BadValuesAreRefused) {
  const std::vector<std::vector<std::string>> cases = {
      {"--port", "65536"},
      {"--port", "-1"},
      {"--port", "12x"},
      {"--listen", "localhost"},
      {"--listen", "::1"},
      {"--user", "nopassword"},
      {"--user", ":pw"},
      {"--user", "a-name-of-thirty-two-characters!:pw"},
      {"--user", "alice:sixteen-letters!"},
      {"--company", "SEVENTEEN-LETTERS"},
      {"--channels", "0"},
      {"--channels", "256"},
      {"--size", "353x288"},
      {"--size", "352"},
      {"--size", "8x8"},
      {"--fps", "0"},
      {"--bitrate", "1"},
      {"--gop", "0"},
      {"--chunking", "split=0"},
      {"--chunking", "split=65536"},
      {"--chunking", "pieces"},
      {"--elements-per-packet", "0"},
      {"--fault", "explode"},
      {"--fault", "close-after=0"},
      {"--users-file", "/nonexistent/users"},
      {"--raw-port", "-1"},
      {"--raw-port", "65536"},
      {"--send-log", ""},
      {"--send-log", "sent.txt", "--source", "a.264"},  // a file shows no frame counter
      {"--stall-channel", "4:10"},                      // beyond the default four channels
      {"--stall-channel", "1"},
      {"--stall-channel", "1:-1"},
      {"--stall-channel", "-1:5"},
      {"--stall-channel", "0:5", "--source", "a.264"},  // a file is not encoded here
      {"--channel-band=1"},
      {"--no-such-option", "1"},
      {"--port"},
  };
  for (const auto& args : cases) {
    Options o;
    std::string error;
    // Some rows hold a single word, such as a lone "--port", so the second word is printed only
    // when there is one.
    EXPECT_FALSE(Parse(args, &o, &error)) << args[0] << " " << (args.size() > 1 ? args[1] : "");
    // A refusal without a text would leave the user with no reason, so each one has to fill in the
    // error.
    EXPECT_FALSE(error.empty());
  }
}

// How a word is read: a flag by its whole word, any other option with the next word or
// "--name=value" as its value (even a value that looks like an option), and a refusal names the
// option and the value it got.
TEST(CommandLineTest, RefusalsNameTheWordAndTheValue) {
  // The texts are compared whole, so a change of wording in the parser has to be made here as
  // well. "--quiet=x" is unknown because a flag matches by its whole word. In the --company row,
  // "--help" is taken as the company's name, so no help is shown and parsing goes on to refuse the
  // 0 channels.
  const struct {
    std::vector<std::string> args;
    const char* error;
  } cases[] = {
      {{"--quiet=x"}, "unknown option: --quiet (see --help)"},
      {{"--help=x"}, "unknown option: --help (see --help)"},
      {{"--no-such-option"}, "unknown option or missing value: --no-such-option (see --help)"},
      {{"--no-such-option", "1"}, "unknown option: --no-such-option (see --help)"},
      {{"--quiet", "--port"}, "unknown option or missing value: --port (see --help)"},
      {{"--fps=200"}, "--fps: a number from 1 to 120 (got '200')"},
      {{"--company", "--help", "--channels", "0"}, "--channels: a number from 1 to 255 (got '0')"},
      {{"--user", "alice"}, "--user: an account is NAME:PASSWORD (got 'alice')"},
      {{"--size", "17x16"}, "--size takes an even width and height"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0]);
    Options o;
    std::string error;
    // Starts as true so that the check below proves the parser sets it to false on a refusal, not
    // merely that it left it alone.
    bool help = true;
    EXPECT_FALSE(Parse(c.args, &o, &error, &help));
    EXPECT_EQ(error, c.error);
    EXPECT_FALSE(help);
  }
}

TEST(CommandLineTest, UsersFile) {
  TempDir dir;
  // Holds a comment, a line ending in CR LF, an empty line and a password with a colon. Two
  // accounts must come out of these four lines.
  WriteFileBytes(dir.File("users"), "# accounts\nalice:wonder\r\n\nbob:b:b\n");
  Options o;
  std::string error;
  ASSERT_TRUE(Parse({"--users-file", dir.File("users"), "--user", "carol:c"}, &o, &error)) << error;
  // Two accounts from the file and one from --user add up, in that order. A fourth would mean that
  // the demo account was added although accounts were given.
  ASSERT_EQ(o.users.size(), 3u);
  EXPECT_EQ(o.users[0].name, "alice");
  EXPECT_EQ(o.users[0].password, "wonder") << "a carriage return is not part of the password";
  EXPECT_EQ(o.users[1].password, "b:b");
  EXPECT_EQ(o.users[2].name, "carol");

  WriteFileBytes(dir.File("bad"), "alice:ok\njust-a-name\n");
  EXPECT_FALSE(Parse({"--users-file", dir.File("bad")}, &o, &error));
  EXPECT_NE(error.find("line 2"), std::string::npos) << error;
}

// Asking for help counts as success: Parse returns true, sets help, and puts the usage text where
// an error would go. A caller has to look at help before using the options. A new option should
// get its word in the list below, or its absence from the help goes unnoticed.
TEST(CommandLineTest, HelpDocumentsEveryOption) {
  Options o;
  std::string text;
  bool help = false;
  ASSERT_TRUE(Parse({"--size", "100x100", "--help"}, &o, &text, &help));
  EXPECT_TRUE(help);
  EXPECT_EQ(text, Usage());
  // clang-format off
  for (const char* word :
       {"--listen", "--port", "--user", "--users-file", "--company", "--channels", "--size",
        "--fps", "--bitrate", "--gop", "--source", "--chunking", "split=N", "merge=N",
        "--elements-per-packet", "--fault", "refuse-login", "wrong-company", "no-server-info",
        "idle", "close-after=N", "oversize-length", "bad-element-length", "garbage", "trickle",
        "clear text", "listening on", "demo:demo", "VELMORA-AGENT-1", "--raw-port",
        "raw stream on", "ffplay -f h264 tcp://", "--send-log", "COUNTER MONOTONIC_NS KIND", "--channel-band", "--stall-channel"}) {
    EXPECT_NE(text.find(word), std::string::npos) << word;
  }
  // clang-format on
}

// Only 127.0.0.0/8 counts as loopback; anything else listens where others can reach the clear-text
// passwords, and says so.
TEST(CommandLineTest, ListeningOutsideLoopbackIsWarnedAbout) {
  const struct {
    const char* address;
    bool loopback;
  } cases[] = {
      {"127.0.0.1", true}, {"127.1.2.3", true},     {"127.255.255.255", true}, {"0.0.0.0", false},
      {"10.0.0.1", false}, {"192.168.1.20", false}, {"128.0.0.1", false},      {"126.255.255.255", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(IsLoopbackAddress(c.address), c.loopback);
    const std::string warning = ListenAddressWarning(c.address);
    // An empty warning means there is nothing to say. Otherwise the text must name the address and
    // mention clear text, so the user learns both what is exposed and where.
    if (c.loopback) {
      EXPECT_EQ(warning, "");
    } else {
      EXPECT_NE(warning.find(c.address), std::string::npos) << warning;
      EXPECT_NE(warning.find("clear text"), std::string::npos) << warning;
    }
  }
}

}  // namespace
}  // namespace agentsim
