// corvina-probe --record and --convert-dump as a user runs them: the built program against the
// agent server in this test process, the files it writes read back by ffprobe and decoded by
// ffmpeg. Every picture must be there once, in order (the test picture's frame counter band
// shows which), at the right size and frame rate, the file playable from its first byte; over
// the chunkings a server uses, for MP4 and for elementary streams; and a recording or conversion
// that cannot be written leaves no file that looks finished.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/RecordedVideo.h"
#include "tests/support/StreamingServerCase.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestMedia.h"
#include "tests/support/WaitUntil.h"
#include "tools/agent-sim/AgentSim.h"

namespace {

constexpr int kProbeTimeoutMs = 60000;
constexpr int kWidth = 352;
constexpr int kHeight = 288;

std::string Quoted(const std::string& path) {
  return "'" + path + "'";
}

struct Recorded {
  int64_t pictures = -1;
  std::string size;
  std::string fps;
  std::string file;
};

// The "recorded: ..." line of the output, if there is one.
std::optional<Recorded> RecordedLine(const std::string& out) {
  const std::regex pattern("recorded: pictures=([0-9]+) size=([0-9]+x[0-9]+) fps=([0-9/]+) file=(.*)");
  for (const std::string& line : SplitLines(out)) {
    std::smatch match;
    if (std::regex_match(line, match, pattern)) {
      return Recorded{std::stoll(match[1].str()), match[2].str(), match[3].str(), match[4].str()};
    }
  }
  return std::nullopt;
}

// The probe's environment: the user's files in the test's folder.
ChildEnvironment ProbeEnvironment(const TempDir& home) {
  return {{"HOME", home.Path()}, {"XDG_CONFIG_HOME", home.File("config")}, {"LANG", "C"}, {"LC_ALL", std::nullopt}};
}

class ProbeRecordTest : public ::testing::Test {
 protected:
  void StartServer(agentsim::Options options) {
    options.users = {{"alice", "secret"}};
    options.logToStandardError = false;
    m_server = std::make_unique<agentsim::Server>(options);
    std::string error;
    ASSERT_TRUE(m_server->Start(&error)) << error;
  }
  void TearDown() override {
    if (m_server) {
      m_server->Stop();
    }
  }
  std::vector<std::string> Login(std::vector<std::string> more) const {
    std::vector<std::string> arguments = {
        "--server",         "127.0.0.1",   "--port",          std::to_string(m_server->Port()), "--user", "alice",
        "--password-stdin", "--documents", m_documents.Path()};
    arguments.insert(arguments.end(), more.begin(), more.end());
    return arguments;
  }
  ChildResult Probe(const std::vector<std::string>& arguments) const {
    return RunChild(CORVINA_PROBE_PATH, arguments, ProbeEnvironment(m_home), "secret\n", kProbeTimeoutMs);
  }

  TempDir m_home;
  TempDir m_documents;
  TempDir m_recordings;
  std::unique_ptr<agentsim::Server> m_server;
};

struct RecordCase {
  const char* name;
  agentsim::Chunking chunking;
  int elementsPerPacket;
  const char* extension;
};

class ProbeRecordChunkingTest : public ProbeRecordTest, public ::testing::WithParamInterface<RecordCase> {};

// The test picture, recorded over one chunking into one format, then the dump of the same run
// converted into the same format: both files hold every picture that came, once and in order.
TEST_P(ProbeRecordChunkingTest, EveryPictureIsThereAtTheRightSizeAndRate) {
  agentsim::Options options;
  options.fps = 50;
  options.chunking = GetParam().chunking;
  options.elementsPerPacket = GetParam().elementsPerPacket;
  StartServer(options);
  const std::string path = m_recordings.File(std::string("live") + GetParam().extension);
  const ChildResult result = Probe(Login({"--seconds", "1.5", "--record", path}));
  ASSERT_FALSE(result.timedOut);
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(result.err, "");

  const std::string converted = m_recordings.File(std::string("converted") + GetParam().extension);
  const ChildResult conversion = RunChild(CORVINA_PROBE_PATH,
                                          {"--convert-dump", m_documents.File("videodata.264"), converted},
                                          ProbeEnvironment(m_home), "", kProbeTimeoutMs);
  ASSERT_EQ(conversion.exitStatus, 0) << conversion.err;
  EXPECT_EQ(conversion.err, "");

  for (const auto& [file, output] : {std::pair{path, result.out}, std::pair{converted, conversion.out}}) {
    SCOPED_TRACE(file);
    const std::optional<Recorded> recorded = RecordedLine(output);
    ASSERT_TRUE(recorded.has_value()) << output;
    EXPECT_EQ(recorded->file, file);
    EXPECT_EQ(recorded->size, "352x288");
    EXPECT_EQ(recorded->fps, "50");
    EXPECT_GE(recorded->pictures, 25) << "too little video came in 1.5 s";

    std::map<std::string, std::string> probed = ProbeVideoStream(file);
    EXPECT_EQ(probed["codec_name"], "h264");
    EXPECT_EQ(probed["width"], "352");
    EXPECT_EQ(probed["height"], "288");
    EXPECT_EQ(probed["r_frame_rate"], "50/1");
    EXPECT_EQ(probed["nb_read_frames"], std::to_string(recorded->pictures));

    const std::vector<int> counters = DecodedCounters(file, kWidth, kHeight);
    EXPECT_EQ(CountersProblem(counters), "");
    EXPECT_EQ(static_cast<int64_t>(counters.size()), recorded->pictures);
  }
  // The live recording ends where the probe stopped taking chunks, the conversion where the dump
  // ends: the same pictures.
  EXPECT_EQ(DecodedCounters(path, kWidth, kHeight), DecodedCounters(converted, kWidth, kHeight));
  // Nothing but the two files: no temporary file is left.
  EXPECT_EQ(FolderEntries(m_recordings.Path()),
            (std::vector<std::string>{std::string("converted") + GetParam().extension,
                                      std::string("live") + GetParam().extension}));
}

using Mode = agentsim::Chunking::Mode;
INSTANTIATE_TEST_SUITE_P(Chunkings, ProbeRecordChunkingTest,
                         ::testing::Values(RecordCase{"WholeMp4", {Mode::kWhole, 0}, 1, ".mp4"},
                                           RecordCase{"WholeElementary", {Mode::kWhole, 0}, 1, ".264"},
                                           RecordCase{"PiecesMp4", {Mode::kSplit, 700}, 3, ".mp4"},
                                           RecordCase{"PiecesElementary", {Mode::kSplit, 700}, 3, ".h264"},
                                           RecordCase{"MergedMp4", {Mode::kMerge, 3}, 1, ".mp4"},
                                           RecordCase{"MergedElementary", {Mode::kMerge, 3}, 1, ".264"}),
                         [](const ::testing::TestParamInfo<RecordCase>& info) { return std::string(info.param.name); });

// A stream with B-pictures: the MP4 file presents them in display order, one frame interval
// apart, and shows the same pictures as the elementary stream of the same run.
TEST_F(ProbeRecordTest, BPicturesArePresentedInDisplayOrder) {
  const TestStream source = SharedTestStream("qvga");
  ASSERT_FALSE(source.path.empty());
  agentsim::Options options;
  options.sourceFile = source.path;
  options.fps = 100;
  options.chunking = {Mode::kSplit, 997};
  StartServer(options);
  const std::string path = m_recordings.File("b.mp4");
  const ChildResult result = Probe(Login({"--seconds", "1", "--record", path}));
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  const std::string elementary = m_recordings.File("b.264");
  ASSERT_EQ(RunChild(CORVINA_PROBE_PATH, {"--convert-dump", m_documents.File("videodata.264"), elementary},
                     ProbeEnvironment(m_home), "", kProbeTimeoutMs)
                .exitStatus,
            0);

  bool ok = false;
  const std::string times = RunAndCapture(
      "ffprobe -v error -select_streams v:0 -show_entries frame=best_effort_timestamp -of default=nw=1:nk=1 " +
          Quoted(path),
      &ok);
  ASSERT_TRUE(ok);
  const std::vector<std::string> lines = SplitLines(times);
  ASSERT_GE(lines.size(), 20u);
  // 100 frames a second in a time base the muxer chose: the steps are all alike.
  const int64_t step = std::stoll(lines[1]) - std::stoll(lines[0]);
  ASSERT_GT(step, 0);
  for (size_t i = 1; i < lines.size(); ++i) {
    EXPECT_EQ(std::stoll(lines[i]) - std::stoll(lines[i - 1]), step) << "picture " << i;
  }
  EXPECT_EQ(ProbeVideoStream(path)["r_frame_rate"], "100/1");
  const std::vector<std::string> mp4Sums = ReferenceFrameMd5s(path);
  EXPECT_EQ(mp4Sums.size(), lines.size());
  EXPECT_EQ(mp4Sums, ReferenceFrameMd5s(elementary));
}

// Ctrl-C ends the run as if its time were up: the recording is finished and plays.
TEST_F(ProbeRecordTest, AnInterruptedRecordingIsFinished) {
  StartServer(agentsim::Options());
  const std::string path = m_recordings.File("interrupted.mp4");
  ChildProcess probe(CORVINA_PROBE_PATH, Login({"--seconds", "600", "--record", path}), ProbeEnvironment(m_home));
  ASSERT_TRUE(probe.Started());
  probe.WriteInputAndClose("secret\n");
  // The temporary file has its header once the first picture came.
  const std::string temporary = path + "." + std::to_string(probe.Pid()) + ".part";
  ASSERT_TRUE(WaitUntil(
      [&] {
        struct stat info {};
        return ::stat(temporary.c_str(), &info) == 0 && info.st_size > 0;
      },
      30000));
  EXPECT_FALSE(FileExists(path)) << "not named before it is finished";
  probe.Signal(SIGINT);
  std::string out;
  std::string err;
  ASSERT_TRUE(probe.CollectOutput(kProbeTimeoutMs, &out, &err));
  EXPECT_EQ(probe.WaitForExit(), 0) << err;
  const std::optional<Recorded> recorded = RecordedLine(out);
  ASSERT_TRUE(recorded.has_value()) << out;
  EXPECT_GE(recorded->pictures, 1);
  EXPECT_EQ(ProbeVideoStream(path)["nb_read_frames"], std::to_string(recorded->pictures));
  EXPECT_EQ(CountersProblem(DecodedCounters(path, kWidth, kHeight)), "");
  EXPECT_FALSE(FileExists(temporary));
}

// A recording that cannot be made fails at once with one line and a status, before it connects;
// one that fails on the way (a file size limit, as a full disk) stops the run, and leaves no file.
TEST_F(ProbeRecordTest, ARecordingThatCannotBeWrittenLeavesNoFile) {
  agentsim::Options options;
  options.bitrateKbps = 4000;
  StartServer(options);

  const ChildResult missing = Probe(Login({"--record", m_recordings.File("no/such/folder.mp4")}));
  EXPECT_EQ(missing.exitStatus, 7);
  EXPECT_EQ(missing.err, "corvina-probe: cannot write " + m_recordings.File("no/such/folder.mp4") + ": the folder " +
                             m_recordings.File("no/such") + " does not exist\n");
  EXPECT_EQ(m_server->CountEvents("login"), 0) << "no connection for a recording that cannot be made";

  const ChildResult folder = Probe(Login({"--record", m_recordings.Path() + "/"}));
  EXPECT_EQ(folder.exitStatus, 1) << "not a .mp4 or .264 name";
  EXPECT_NE(folder.err.find("--record writes a .mp4 or a .264 file"), std::string::npos) << folder.err;

  for (const char* name : {"limited.mp4", "limited.264"}) {
    SCOPED_TRACE(name);
    std::vector<std::string> arguments = {"-c", "ulimit -f 64 && exec \"$0\" \"$@\"", CORVINA_PROBE_PATH};
    for (const std::string& argument : Login({"--seconds", "60", "--record", m_recordings.File(name)})) {
      arguments.push_back(argument);
    }
    const ChildResult limited = RunChild("/bin/sh", arguments, ProbeEnvironment(m_home), "secret\n", kProbeTimeoutMs);
    ASSERT_FALSE(limited.timedOut) << "the failure ends the run";
    EXPECT_EQ(limited.exitStatus, 7) << limited.err;
    EXPECT_EQ(limited.err, "corvina-probe: cannot write " + m_recordings.File(name) + ": File too large\n");
    EXPECT_FALSE(RecordedLine(limited.out).has_value());
  }
  EXPECT_EQ(FolderEntries(m_recordings.Path()), std::vector<std::string>{});
}

// Dumps cut short or with foreign bytes after their records convert up to the last whole record
// and say where they stopped; a file that is no dump at all converts to nothing.
TEST_F(ProbeRecordTest, ADumpThatStopsEarlyConvertsItsWholeRecords) {
  StartServer(agentsim::Options());
  ASSERT_EQ(Probe(Login({"--seconds", "1"})).exitStatus, 0);
  const std::vector<unsigned char> dump = ReadFileBytes(m_documents.File("videodata.264"));
  // Where each record begins.
  std::vector<size_t> records;
  for (size_t at = 0; at + 5 <= dump.size();
       at += 5 + (dump[at + 1] | dump[at + 2] << 8 | dump[at + 3] << 16 | static_cast<size_t>(dump[at + 4]) << 24)) {
    records.push_back(at);
  }
  ASSERT_GE(records.size(), 12u);
  const size_t cutRecord = records[10];

  struct Case {
    const char* name;
    std::string bytes;
    int exitStatus;
    std::string stoppedAt;  // the byte named on standard error; empty when the whole dump converts
    int64_t pictures;       // -1: as many as the whole dump
  };
  const std::string whole(dump.begin(), dump.end());
  const Case cases[] = {
      {"whole", whole, 0, "", -1},
      {"cut inside a record", whole.substr(0, cutRecord + 5 + 10), 0, std::to_string(cutRecord), 10},
      {"cut inside a record header", whole.substr(0, cutRecord + 3), 0, std::to_string(cutRecord), 10},
      {"foreign bytes after the records", whole + "RIFF....AVI LIST", 0, std::to_string(whole.size()), -1},
      {"an elementary stream, not a dump", StreamOfDump(dump), 7, "0", 0},
      {"empty", "", 7, "", 0},
  };
  int64_t allPictures = -1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string input = m_recordings.File("input.dump");
    const std::string output = m_recordings.File("output.mp4");
    WriteFileBytes(input, c.bytes);
    const ChildResult result =
        RunChild(CORVINA_PROBE_PATH, {"--convert-dump", input, output}, ProbeEnvironment(m_home), "", kProbeTimeoutMs);
    EXPECT_EQ(result.exitStatus, c.exitStatus) << result.err;
    if (c.stoppedAt.empty()) {
      EXPECT_EQ(result.err.find("stopped at"), std::string::npos) << result.err;
    } else {
      EXPECT_NE(result.err.find("stopped at byte " + c.stoppedAt + ": "), std::string::npos) << result.err;
    }
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), result.err.empty() ? 0 : 1) << result.err;
    if (c.exitStatus != 0) {
      EXPECT_FALSE(FileExists(output));
      EXPECT_FALSE(RecordedLine(result.out).has_value());
      continue;
    }
    const std::optional<Recorded> recorded = RecordedLine(result.out);
    ASSERT_TRUE(recorded.has_value()) << result.out;
    if (allPictures < 0) {
      allPictures = recorded->pictures;
    }
    EXPECT_EQ(recorded->pictures, c.pictures >= 0 ? c.pictures : allPictures);
    EXPECT_EQ(recorded->fps, "25") << "the stream's own timing";
    EXPECT_EQ(ProbeVideoStream(output)["nb_read_frames"], std::to_string(recorded->pictures));
    EXPECT_EQ(CountersProblem(DecodedCounters(output, kWidth, kHeight)), "");
    ::unlink(output.c_str());
  }
  const ChildResult missing = RunChild(CORVINA_PROBE_PATH,
                                       {"--convert-dump", m_recordings.File("absent"), m_recordings.File("x.264")},
                                       ProbeEnvironment(m_home), "", kProbeTimeoutMs);
  EXPECT_EQ(missing.exitStatus, 7);
  EXPECT_NE(missing.err.find("cannot read " + m_recordings.File("absent")), std::string::npos) << missing.err;
}

}  // namespace
