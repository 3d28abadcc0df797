// Reading back a recording of agent-sim's test picture, as a user's player would: what ffprobe says
// of its video stream, and the frame counter band of every picture as ffmpeg decodes the file from
// its first byte. Shared by the tests of corvina-probe's recordings and of the viewer's.
#pragma once

#include <map>
#include <string>
#include <vector>

// ffprobe's fields of the first video stream (codec_name, width, height, r_frame_rate and
// nb_read_frames, the pictures it decoded), and "error" when ffprobe failed.
std::map<std::string, std::string> ProbeVideoStream(const std::string& path);

// The counter of every picture (-1 for one that shows none), decoded by ffmpeg at width x height;
// empty when ffmpeg met an error (-xerror stops at the first) or the pictures are of another size.
std::vector<int> DecodedCounters(const std::string& path, int width, int height);

// The problem with a run of counters that should be one picture after another (modulo the
// counter's range); empty when there is none.
std::string CountersProblem(const std::vector<int>& counters);
