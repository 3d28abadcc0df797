// H.264 test media for the tests and the benchmarks, made by the ffmpeg command line at test time,
// its reference checksums, and the chunkings a server may cut a stream into.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Encodes `frames` frames of testsrc2 at width x height, 25 frames per second, through libx264
// into an Annex B file at path (yuv420p). extraArguments go on the command line before the output
// (for example "-b:v 8M -g 10" or "-bf 0 -tune zerolatency"). True when ffmpeg succeeded and the
// file is not empty.
bool EncodeTestStream(const std::string& path, int width, int height, int frames,
                      const std::string& extraArguments = std::string());

// EncodeTestStream with the settings the agent server's tests want: the ultrafast preset, no B
// pictures, an IDR every `gop` frames and no others (scenecut=0, then extraX264Params when given),
// through an optional ffmpeg video filter.
bool MakeTestStream(const std::string& path, int width, int height, int frames, int gop,
                    const std::string& extraX264Params = std::string(), const std::string& videoFilter = std::string());

// Runs a shell command and returns what it wrote on standard output; *ok tells whether it ran and
// exited with status 0.
std::string RunAndCapture(const std::string& command, bool* ok);

// The data lines of `ffmpeg -i path -autoscale 0 -f framemd5 -` (the lines not starting with
// '#'), in order. Empty when ffmpeg failed. (Without -autoscale 0, ffmpeg scales every picture
// after a size change to the first size before it sums it.)
std::vector<std::string> ReferenceFrameMd5Lines(const std::string& path);

// The md5 field of each of those lines, in order.
std::vector<std::string> ReferenceFrameMd5s(const std::string& path);

// The chunks of a stream dump (records of a type byte, a 4-byte little-endian length and that many
// bytes) put back together: the elementary stream as it was received. A record cut short at the
// end is left out.
std::string StreamOfDump(const std::vector<unsigned char>& dump);

// The access units of an Annex B stream, start codes included, cut at NAL boundaries: a unit
// begins at an AUD, SPS, PPS or SEI that follows a picture, and at a slice with first_mb_in_slice
// 0 when the unit already holds a picture.
std::vector<std::vector<uint8_t>> SplitAccessUnits(const std::vector<uint8_t>& stream);

// The streams the playback tests share, each encoded once into the build tree's test media folder
// and kept there for every later test program: "qvga" 320x240 with B-frames, "cif" 352x288
// without, "slices" 352x288 of four slices a picture, "hd" 1280x720 with B-frames, "fullhd"
// 1920x1080 at 8 Mbit/s whose I-frames pass 65535 bytes, and "sizechange" (320x240, then 352x288
// with B-frames, in one file). Fails the calling test and returns an empty path when ffmpeg fails.
struct TestStream {
  std::string path;
  int width = 0;
  int height = 0;
};
TestStream SharedTestStream(const std::string& name);
// ReferenceFrameMd5s of a shared stream, kept beside it.
std::vector<std::string> SharedReferenceFrameMd5s(const TestStream& stream);

// How a test cuts a stream into chunks, as servers do.
struct TestChunking {
  enum class Mode {
    kWhole,  // one access unit per chunk, cut into 65535-byte pieces when larger
    kSplit,  // every access unit cut into pieces of `value` bytes
    kMerge,  // `value` access units per chunk, cut into 65535-byte pieces when larger
    kFixed,  // the whole stream cut into pieces of `value` bytes, regardless of access units
  };
  Mode mode = Mode::kWhole;
  int value = 0;
  std::string Name() const;
};

std::vector<std::vector<uint8_t>> ChunkStream(const std::vector<uint8_t>& stream, const TestChunking& chunking);
