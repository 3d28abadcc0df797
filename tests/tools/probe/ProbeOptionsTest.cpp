/*
 * Checks how command lines become ProbeOptions. Each test passes its arguments through Parse,
 * which calls the real ParseProbeOptions, and then looks at the filled options or at the error
 * text. Accepted lines are compared field by field, while refused ones run as a parameterized
 * table that asks for a telling piece of the message. The last test ties the usage text to the
 * option table.
 */
#include "tools/probe/ProbeOptions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Puts a program name in front, as argv has one, so the tests list only the real arguments. The
// vector is taken by value, so the insertion leaves the caller's list as it was.
bool Parse(std::vector<const char*> arguments, ProbeOptions* options, std::string* error) {
  arguments.insert(arguments.begin(), "corvina-probe");
  return ParseProbeOptions(static_cast<int>(arguments.size()), arguments.data(), options, error);
}

TEST(ProbeOptionsTest, ReadsEveryOption) {
  ProbeOptions options;
  std::string error;
  // Mixes both ways of giving a value, "--port=5601" and "--server localhost". --switch and --ptz
  // come twice each, and both uses have to be kept in the order given.
  ASSERT_TRUE(Parse({"--server", "localhost", "--port=5601", "--user",   "alice",       "--password-stdin", "--channel",
                     "3",        "--seconds", "2.5",         "--switch", "1@0.5",       "--switch",         "2@1",
                     "--ptz",    "11@0.25",   "--ptz",       "0@2",      "--documents", "/tmp/docs"},
                    &options, &error))
      << error;
  EXPECT_EQ(options.server, "localhost");
  EXPECT_EQ(options.port, 5601);
  EXPECT_EQ(options.userName, "alice");
  EXPECT_TRUE(options.passwordFromStdin);
  EXPECT_EQ(options.channel, 3);
  EXPECT_DOUBLE_EQ(options.seconds, 2.5);
  // The size is asserted first because the next lines index into the list.
  ASSERT_EQ(options.switches.size(), 2u);
  EXPECT_EQ(options.switches[1].value, 2);
  EXPECT_DOUBLE_EQ(options.switches[1].atSeconds, 1.0);
  ASSERT_EQ(options.ptzCommands.size(), 2u);
  EXPECT_EQ(options.ptzCommands[0].value, 11);
  EXPECT_DOUBLE_EQ(options.ptzCommands[0].atSeconds, 0.25);
  EXPECT_EQ(options.documentsFolder, "/tmp/docs");
}

// --record takes a file to write; --convert-dump takes two values, the dump and the file.
TEST(ProbeOptionsTest, ReadsTheRecordingOptions) {
  ProbeOptions options;
  std::string error;
  // The ending is accepted in upper case, and the path is kept as typed.
  ASSERT_TRUE(Parse({"--record", "/tmp/clip.MP4"}, &options, &error)) << error;
  EXPECT_EQ(options.recordFile, "/tmp/clip.MP4");
  // Each command line gets fresh options, so no value can be left over from the one before.
  ProbeOptions conversion;
  ASSERT_TRUE(Parse({"--convert-dump", "/tmp/videodata.264", "out.h264"}, &conversion, &error)) << error;
  EXPECT_EQ(conversion.convertDumpFrom, "/tmp/videodata.264");
  EXPECT_EQ(conversion.convertDumpTo, "out.h264");
  ProbeOptions inlined;
  // With "=", the first value is part of the option itself and the second is the next argument.
  // The --seconds behind them shows that parsing goes on at the right place after both.
  ASSERT_TRUE(Parse({"--convert-dump=dump", "out.264", "--seconds", "1"}, &inlined, &error)) << error;
  EXPECT_EQ(inlined.convertDumpFrom, "dump");
  EXPECT_EQ(inlined.convertDumpTo, "out.264");
  EXPECT_DOUBLE_EQ(inlined.seconds, 1.0);
}

TEST(ProbeOptionsTest, Defaults) {
  ProbeOptions options;
  std::string error;
  // An empty command line is valid; what is checked below are the values that stand when nothing
  // is given.
  ASSERT_TRUE(Parse({}, &options, &error));
  EXPECT_EQ(options.server, "127.0.0.1");
  EXPECT_EQ(options.port, ProbeOptions::kDefaultPort);
  EXPECT_FALSE(options.passwordFromStdin);
  EXPECT_EQ(options.channel, 0);
  EXPECT_DOUBLE_EQ(options.seconds, 10.0);
  EXPECT_TRUE(options.documentsFolder.empty());
}

// One command line that must be refused. The name becomes part of the test's name, where
// GoogleTest takes only letters, digits and underscores; inMessage is a fragment that the error
// has to contain.
struct BadCase {
  const char* name;
  std::vector<const char*> arguments;
  const char* inMessage;
};

class ProbeOptionsBadTest : public testing::TestWithParam<BadCase> {};

TEST_P(ProbeOptionsBadTest, IsRefusedWithAReason) {
  ProbeOptions options;
  std::string error;
  EXPECT_FALSE(Parse(GetParam().arguments, &options, &error));
  // Looks for a fragment and not the whole text, so the wording around it can change without
  // breaking the test.
  EXPECT_NE(error.find(GetParam().inMessage), std::string::npos) << error;
}

// Port 0 and 65536 lie just outside 1 to 65535, the ports that can be used. "5@2" is well formed
// but falls at 2 seconds in a run of 1 second, so it is refused only by comparing two options. The
// conversion with a single value shows that --convert-dump needs both.
INSTANTIATE_TEST_SUITE_P(
    CommandLines, ProbeOptionsBadTest,
    testing::Values(
        BadCase{"PasswordOnTheCommandLine", {"--password", "secret"}, "--password-stdin"},
        BadCase{"PasswordWithEquals", {"--password=secret"}, "--password-stdin"},
        BadCase{"Unknown", {"--verbose"}, "unknown option"}, BadCase{"MissingValue", {"--server"}, "needs a value"},
        BadCase{"PortZero", {"--port", "0"}, "--port"}, BadCase{"PortTooLarge", {"--port", "65536"}, "--port"},
        BadCase{"PortNotANumber", {"--port", "http"}, "--port"},
        BadCase{"ChannelTooLarge", {"--channel", "256"}, "--channel"},
        BadCase{"SecondsNegative", {"--seconds", "-1"}, "--seconds"},
        BadCase{"SwitchWithoutTime", {"--switch", "2"}, "N@SECONDS"},
        BadCase{"PtzCommandTooLarge", {"--ptz", "300@1"}, "N@SECONDS"},
        BadCase{"PtzAfterTheEnd", {"--seconds", "1", "--ptz", "5@2"}, "after the end"},
        BadCase{"FlagWithValue", {"--password-stdin=yes"}, "takes no value"},
        BadCase{"RecordingOfAnotherKind", {"--record", "clip.avi"}, "a .mp4 or a .264 file"},
        BadCase{"RecordingWithoutName", {"--record", ".mp4/"}, "a .mp4 or a .264 file"},
        BadCase{"ConversionWithoutOutput", {"--convert-dump", "videodata.264"}, "needs values (DUMP OUT)"},
        BadCase{"ConversionIntoAnotherKind", {"--convert-dump", "videodata.264", "out.mkv"}, "a .mp4 or a .264"},
        BadCase{"ConversionAndRecording", {"--convert-dump", "d", "o.mp4", "--record", "r.mp4"}, "no --record"}),
    [](const testing::TestParamInfo<BadCase>& info) { return std::string(info.param.name); });

TEST(ProbeOptionsTest, HelpNamesEveryOption) {
  ProbeOptions options;
  std::string error;
  // The unknown option after --help would be refused by itself; with --help in front of it the
  // parse has to succeed.
  ASSERT_TRUE(Parse({"--help", "--nonsense"}, &options, &error));
  EXPECT_TRUE(options.help);
  const std::string usage = ProbeUsage();
  // Walks the option table, so an option added there without a mention in the usage text fails
  // here by name.
  for (const ProbeOption& option : ProbeOptionTable()) {
    EXPECT_NE(usage.find(option.name), std::string::npos) << option.name;
  }
}

}  // namespace
