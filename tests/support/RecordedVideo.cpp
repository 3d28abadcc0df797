/*
 * Reads a recorded video back through the ffprobe and ffmpeg command lines and turns their output
 * into values a test can compare. One path parses the stream's fields into a map, the other
 * decodes each picture to grey and reads its counter. A failed decode gives an empty list, which
 * CountersProblem reports as a problem, so the two can be chained without a check between them.
 */
#include "tests/support/RecordedVideo.h"

#include <cstdint>

#include "tests/support/ChildProcess.h"
#include "tests/support/TestMedia.h"
#include "tools/agent-sim/AgentSim.h"

namespace {

std::string Quoted(const std::string& path) {
  return "'" + path + "'";
}

}  // namespace

std::map<std::string, std::string> ProbeVideoStream(const std::string& path) {
  bool ok = false;
  const std::string text = RunAndCapture(
      "ffprobe -v error -count_frames -select_streams v:0 -show_entries "
      "stream=codec_name,width,height,r_frame_rate,nb_read_frames "
      "-of default=noprint_wrappers=1 " +
          Quoted(path),
      &ok);
  std::map<std::string, std::string> fields;
  for (const std::string& line : SplitLines(text)) {
    // Cut at the first '=', so a value may hold further ones; a line without any is skipped.
    const size_t equals = line.find('=');
    if (equals != std::string::npos) {
      fields[line.substr(0, equals)] = line.substr(equals + 1);
    }
  }
  // Set after the parsing, so fields printed before the failure stay beside it.
  if (!ok) {
    fields["error"] = "ffprobe failed";
  }
  return fields;
}

std::vector<int> DecodedCounters(const std::string& path, int width, int height) {
  bool ok = false;
  const std::string luma =
      RunAndCapture("ffmpeg -nostdin -v error -xerror -i " + Quoted(path) + " -f rawvideo -pix_fmt gray -", &ok);
  std::vector<int> counters;
  // Grey output has one byte per pixel and no padding, so the row stride is the width: at 320x240
  // a picture takes 76800 bytes, and 230400 bytes give three counters.
  const size_t picture = static_cast<size_t>(width) * height;
  if (!ok || luma.size() % picture != 0) {
    return counters;
  }
  for (size_t at = 0; at < luma.size(); at += picture) {
    counters.push_back(
        agentsim::ReadFrameCounter(reinterpret_cast<const uint8_t*>(luma.data() + at), width, height, width));
  }
  return counters;
}

std::string CountersProblem(const std::vector<int>& counters) {
  if (counters.empty()) {
    return "no picture decoded";
  }
  for (size_t i = 0; i < counters.size(); ++i) {
    if (counters[i] < 0) {
      return "picture " + std::to_string(i) + " shows no counter";
    }
    // The first picture may show any counter; only the steps are checked. {3, 5} gives "picture 1
    // shows 5 after 3".
    if (i > 0 && counters[i] != (counters[i - 1] + 1) % static_cast<int>(agentsim::kCounterModulo)) {
      return "picture " + std::to_string(i) + " shows " + std::to_string(counters[i]) + " after " +
             std::to_string(counters[i - 1]);
    }
  }
  return "";
}
