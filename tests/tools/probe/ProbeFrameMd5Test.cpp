// corvina-probe --framemd5 against the agent server in this test process, streaming a file made by
// the ffmpeg command line, cut into chunks every way the server can cut it: the probe's checksums,
// made on the player's decoding path, equal ffmpeg's own decoding of exactly the bytes that came
// (the stream dump, its record headers taken off), held-back pictures included.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/StreamingServerCase.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestMedia.h"
#include "tools/agent-sim/AgentSim.h"

namespace {

constexpr int kProbeTimeoutMs = 60000;

// A unit as its NAL units: each with a 3-byte start code and without trailing zeros, as servers
// may write start codes of 3 or 4 bytes.
std::string Normalized(const std::vector<uint8_t>& unit) {
  std::vector<size_t> starts;
  for (size_t i = 0; i + 3 <= unit.size(); ++i) {
    if (unit[i] == 0 && unit[i + 1] == 0 && unit[i + 2] == 1) {
      starts.push_back(i + 3);
      i += 2;
    }
  }
  std::string normalized;
  for (size_t k = 0; k < starts.size(); ++k) {
    size_t end = k + 1 < starts.size() ? starts[k + 1] - 3 : unit.size();
    while (end > starts[k] && unit[end - 1] == 0) {
      --end;
    }
    normalized += std::string("\0\0\1", 3);
    normalized.append(reinterpret_cast<const char*>(unit.data() + starts[k]), end - starts[k]);
  }
  return normalized;
}

using Case = StreamingServerCase;

class ProbeFrameMd5Test : public ::testing::TestWithParam<Case> {};

TEST_P(ProbeFrameMd5Test, ChecksumsEqualFfmpegsOfTheBytesReceived) {
  const TestStream source = SharedTestStream(GetParam().stream);
  ASSERT_FALSE(source.path.empty());
  agentsim::Server server(StreamingServerOptions(GetParam(), source.path));
  std::string error;
  ASSERT_TRUE(server.Start(&error)) << error;

  TempDir home;
  TempDir documents;
  const ChildResult result = RunChild(
      CORVINA_PROBE_PATH,
      {"--server", "127.0.0.1", "--port", std::to_string(server.Port()), "--user", "alice", "--password-stdin",
       "--documents", documents.Path(), "--seconds", "1.5", "--framemd5"},
      {{"HOME", home.Path()}, {"XDG_CONFIG_HOME", home.File("config")}, {"LANG", "C"}, {"LC_ALL", std::nullopt}},
      "secret\n", kProbeTimeoutMs);
  server.Stop();
  ASSERT_FALSE(result.timedOut);
  ASSERT_EQ(result.exitStatus, 0) << result.err;

  std::vector<std::string> probeLines;
  for (const std::string& line : SplitLines(result.out)) {
    if (line.rfind("0,", 0) == 0) {
      probeLines.push_back(line);
    }
  }
  // The run ends wherever the stream is: its last access unit may have come only in part. The
  // probe shows no picture that did not come whole; ffmpeg conceals what is missing and shows
  // it. So when the last unit is not one of the file's, it is left out of the reference.
  // (Units are compared NAL unit by NAL unit, whatever their start codes.)
  std::string stream = StreamOfDump(ReadFileBytes(documents.File("videodata.264")));
  std::vector<std::string> sourceUnits;
  for (const std::vector<uint8_t>& unit : SplitAccessUnits(ReadFileBytes(source.path))) {
    sourceUnits.push_back(Normalized(unit));
  }
  const std::vector<std::vector<uint8_t>> receivedUnits =
      SplitAccessUnits(std::vector<uint8_t>(stream.begin(), stream.end()));
  ASSERT_FALSE(receivedUnits.empty());
  if (std::find(sourceUnits.begin(), sourceUnits.end(), Normalized(receivedUnits.back())) == sourceUnits.end()) {
    stream.resize(stream.size() - receivedUnits.back().size());
  }
  const std::string received = documents.File("received.264");
  WriteFileBytes(received, stream);
  const std::vector<std::string> reference = ReferenceFrameMd5Lines(received);
  ASSERT_GE(reference.size(), 20U) << "too little video came in 1.5 s";
  // The same pictures, each line ending in the same size and checksum.
  ASSERT_EQ(probeLines.size(), reference.size());
  for (size_t i = 0; i < reference.size(); ++i) {
    EXPECT_EQ(probeLines[i].substr(probeLines[i].rfind(',', probeLines[i].rfind(',') - 1)),
              reference[i].substr(reference[i].rfind(',', reference[i].rfind(',') - 1)))
        << "picture " << i;
  }
}

using Mode = agentsim::Chunking::Mode;
// The frame rates are ones the probe keeps up with: it decodes and sums every picture as it comes.
INSTANTIATE_TEST_SUITE_P(Chunkings, ProbeFrameMd5Test,
                         ::testing::Values(Case{"BFramesWhole", "qvga", {Mode::kWhole, 0}, 1, 100},
                                           Case{"BFramesMerged", "qvga", {Mode::kMerge, 3}, 1, 100},
                                           Case{"BFramesSmallPieces", "qvga", {Mode::kSplit, 97}, 16, 100},
                                           Case{"FullHdWhole", "fullhd", {Mode::kWhole, 0}, 1, 25},
                                           Case{"FullHdPieces", "fullhd", {Mode::kSplit, 1000}, 8, 25},
                                           Case{"SlicesWhole", "slices", {Mode::kWhole, 0}, 2, 100}),
                         StreamingServerCaseName);

}  // namespace
