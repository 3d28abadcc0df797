/*
 * Makes H.264 streams and their frame checksums by running ffmpeg in a shell, and cuts streams
 * into chunks for the tests. SharedTestStream turns a name into a recipe, and
 * SharedReferenceFrameMd5s takes the stream it returns; both store their results through MakeOnce,
 * so later calls find the file instead of running ffmpeg. ChunkStream works on bytes in memory and
 * relies on SplitAccessUnits except when it cuts at fixed sizes.
 */
#include "tests/support/TestMedia.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <sstream>

#include "tests/support/TempDir.h"

namespace {

constexpr size_t kElementLimitBytes = 65535;

// The last piece holds the remainder: 150000 bytes in pieces of 65535 give 65535, 65535 and 18930.
// No bytes give no piece. pieceBytes must be above zero, or the offset would never advance.
void AppendPieces(const uint8_t* bytes, size_t n, size_t pieceBytes, std::vector<std::vector<uint8_t>>* chunks) {
  for (size_t offset = 0; offset < n; offset += pieceBytes) {
    const size_t length = std::min(pieceBytes, n - offset);
    chunks->emplace_back(bytes + offset, bytes + offset + length);
  }
}

}  // namespace

std::string RunAndCapture(const std::string& command, bool* ok) {
  std::string output;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) {
    *ok = false;
    return output;
  }
  char buffer[4096];
  size_t n = 0;
  // The output is read to its end before pclose waits for the command, which could otherwise block
  // on a full pipe.
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
    output.append(buffer, n);
  }
  *ok = ::pclose(pipe) == 0;
  return output;
}

bool EncodeTestStream(const std::string& path, int width, int height, int frames, const std::string& extraArguments) {
  std::ostringstream command;
  // The path stands in single quotes for the shell, so it may hold spaces but no single quote. The
  // format is named with -f h264 because the temporary names from MakeOnce do not end in an
  // extension that ffmpeg could go by.
  command << "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=" << width << "x" << height
          << ":rate=25 -frames:v " << frames << " -pix_fmt yuv420p -c:v libx264 " << extraArguments << " -f h264 '"
          << path << "'";
  return std::system(command.str().c_str()) == 0 && !ReadFileBytes(path).empty();
}

bool MakeTestStream(const std::string& path, int width, int height, int frames, int gop,
                    const std::string& extraX264Params, const std::string& videoFilter) {
  // x264 parameters are joined by colons: an extra "slices=4" gives "scenecut=0:slices=4".
  std::string params = "scenecut=0";
  if (!extraX264Params.empty()) {
    params += ":" + extraX264Params;
  }
  const std::string filter = videoFilter.empty() ? std::string() : "-vf " + videoFilter + " ";
  return EncodeTestStream(path, width, height, frames,
                          filter + "-preset ultrafast -bf 0 -g " + std::to_string(gop) + " -x264-params " + params);
}

std::vector<std::string> ReferenceFrameMd5Lines(const std::string& path) {
  bool ok = false;
  const std::string output =
      RunAndCapture("ffmpeg -nostdin -hide_banner -loglevel error -i '" + path + "' -autoscale 0 -f framemd5 -", &ok);
  std::vector<std::string> lines;
  if (!ok) {
    return lines;
  }
  std::istringstream in(output);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line[0] != '#') {
      lines.push_back(line);
    }
  }
  return lines;
}

std::vector<std::string> ReferenceFrameMd5s(const std::string& path) {
  std::vector<std::string> md5s;
  for (const std::string& line : ReferenceFrameMd5Lines(path)) {
    const size_t comma = line.rfind(',');
    if (comma != std::string::npos) {
      // The checksum is the last field, after padding: "0, 0, 0, 1, 115200, ab12" gives "ab12".
      md5s.push_back(line.substr(line.find_first_not_of(' ', comma + 1)));
    }
  }
  return md5s;
}

std::string StreamOfDump(const std::vector<unsigned char>& dump) {
  std::string stream;
  size_t at = 0;
  while (at + 5 <= dump.size()) {
    // The length bytes 2C 01 00 00 give 300. The top byte is widened before its shift, since as an
    // int a value of 0x80 or more would reach the sign bit.
    const size_t length = dump[at + 1] | (dump[at + 2] << 8) | (dump[at + 3] << 16) |
                          (static_cast<size_t>(dump[at + 4]) << 24);
    at += 5;
    if (at + length > dump.size()) {
      break;
    }
    stream.append(reinterpret_cast<const char*>(dump.data() + at), length);
    at += length;
  }
  return stream;
}

std::vector<std::vector<uint8_t>> SplitAccessUnits(const std::vector<uint8_t>& stream) {
  // NAL unit starts: the position of the 00 00 01 of each start code.
  std::vector<size_t> starts;
  for (size_t i = 0; i + 3 <= stream.size(); ++i) {
    if (stream[i] == 0 && stream[i + 1] == 0 && stream[i + 2] == 1) {
      starts.push_back(i);
      // With the loop's own step, the scan goes on at the byte after the start code.
      i += 2;
    }
  }
  std::vector<std::vector<uint8_t>> units;
  size_t unitBegin = 0;
  bool unitHasPicture = false;
  for (size_t k = 0; k < starts.size(); ++k) {
    const size_t at = starts[k];
    // A start code at the very end has no NAL header to read; its bytes stay in the last unit.
    if (at + 4 > stream.size()) {
      break;
    }
    // The low five bits are the NAL unit type: 0x67 gives 7, an SPS, and 0x65 gives 5, an IDR
    // slice.
    const int type = stream[at + 3] & 0x1F;
    const bool slice = type == 1 || type == 5;
    // first_mb_in_slice comes first in the slice header as an Exp-Golomb code, where 0 is the
    // single bit 1. A set top bit therefore means the slice starts a picture.
    const bool firstSlice = slice && at + 5 <= stream.size() && (stream[at + 4] & 0x80) != 0;
    // Only a unit that already holds a picture can end here, so parameter sets stay with the
    // picture after them: SPS, PPS, IDR, P, P gives three units, the first with SPS, PPS and IDR.
    const bool startsUnit = unitHasPicture && ((type >= 6 && type <= 9) || firstSlice);
    // A 4-byte start code's leading zero goes with the unit that it begins.
    const size_t begin = (at > 0 && stream[at - 1] == 0) ? at - 1 : at;
    if (startsUnit) {
      units.emplace_back(stream.begin() + static_cast<std::ptrdiff_t>(unitBegin),
                         stream.begin() + static_cast<std::ptrdiff_t>(begin));
      unitBegin = begin;
      unitHasPicture = false;
    }
    unitHasPicture = unitHasPicture || slice;
  }
  // The last unit has no successor to close it. unitBegin starts at 0, so bytes before the first
  // start code belong to the first unit, and a stream without start codes comes back as one unit.
  if (unitBegin < stream.size()) {
    units.emplace_back(stream.begin() + static_cast<std::ptrdiff_t>(unitBegin), stream.end());
  }
  return units;
}

std::string TestChunking::Name() const {
  switch (mode) {
    case Mode::kWhole:
      return "whole";
    case Mode::kSplit:
      return "split" + std::to_string(value);
    case Mode::kMerge:
      return "merge" + std::to_string(value);
    case Mode::kFixed:
      return "fixed" + std::to_string(value);
  }
  return "?";
}

// Every mode but kWhole needs a value above zero, as it is the step of a loop. Joined in order,
// the chunks give the stream again.
std::vector<std::vector<uint8_t>> ChunkStream(const std::vector<uint8_t>& stream, const TestChunking& chunking) {
  std::vector<std::vector<uint8_t>> chunks;
  if (chunking.mode == TestChunking::Mode::kFixed) {
    AppendPieces(stream.data(), stream.size(), static_cast<size_t>(chunking.value), &chunks);
    return chunks;
  }
  const std::vector<std::vector<uint8_t>> units = SplitAccessUnits(stream);
  if (chunking.mode == TestChunking::Mode::kMerge) {
    // Eight units with a value of 3 make groups of 3, 3 and 2.
    for (size_t i = 0; i < units.size(); i += static_cast<size_t>(chunking.value)) {
      std::vector<uint8_t> merged;
      for (size_t j = i; j < units.size() && j < i + static_cast<size_t>(chunking.value); ++j) {
        merged.insert(merged.end(), units[j].begin(), units[j].end());
      }
      AppendPieces(merged.data(), merged.size(), kElementLimitBytes, &chunks);
    }
    return chunks;
  }
  // Only kSplit and kWhole get here; they differ just in the piece size.
  const size_t pieceBytes = chunking.mode == TestChunking::Mode::kSplit ? static_cast<size_t>(chunking.value)
                                                                        : kElementLimitBytes;
  for (const std::vector<uint8_t>& unit : units) {
    AppendPieces(unit.data(), unit.size(), pieceBytes, &chunks);
  }
  return chunks;
}

namespace {

// The folder that keeps the shared streams between test programs (each test case runs in a process
// of its own): the build tree's, or a temporary one when the build did not say.
std::string MediaFolder() {
#ifdef CORVINA_TEST_MEDIA_DIR
  static const std::string folder = [] {
    const std::string path = CORVINA_TEST_MEDIA_DIR;
    std::error_code ignored;
    std::filesystem::create_directories(path, ignored);
    return path;
  }();
  return folder;
#else
  // Static, so that the folder lasts until the process ends; a local one would be deleted on
  // return, leaving a path to nothing.
  static TempDir folder;
  return folder.Path();
#endif
}

// Makes path with make(temporaryPath) unless it is there already. Test programs running side by
// side may make the same file: each writes a file of its own and renames it into place.
bool MakeOnce(const std::string& path, const std::function<bool(const std::string&)>& make) {
  if (FileExists(path)) {
    return true;
  }
  // The process id keeps the temporary names of parallel test programs apart.
  const std::string temporary = path + ".tmp" + std::to_string(::getpid());
  if (!make(temporary)) {
    std::remove(temporary.c_str());
    return false;
  }
  // Renaming within one folder replaces the target in one step, so a file found under the final
  // name is complete. If two programs race, the later rename wins.
  return std::rename(temporary.c_str(), path.c_str()) == 0;
}

}  // namespace

TestStream SharedTestStream(const std::string& name) {
  struct Recipe {
    int width, height, frames;
    const char* arguments;
  };
  // The second part of "sizechange" follows the first in the same file.
  static const std::map<std::string, Recipe> kRecipes = {
      {"qvga", {320, 240, 30, "-g 12"}},
      {"cif", {352, 288, 30, "-bf 0 -g 15"}},
      {"slices", {352, 288, 20, "-bf 0 -g 10 -x264-params slices=4"}},
      {"hd", {1280, 720, 15, "-g 8"}},
      {"fullhd", {1920, 1080, 12, "-b:v 8M -g 6 -bf 0"}},
      {"sizechange-a", {320, 240, 10, "-bf 0 -g 5"}},
      {"sizechange-b", {352, 288, 10, "-g 5"}},
  };
  auto encode = [](const std::string& part, std::string* path) {
    const Recipe& recipe = kRecipes.at(part);
    // The whole recipe goes into the hash in the file name, so an edited recipe leads to a new
    // file and not to the one kept from before.
    const std::string key = part + " " + std::to_string(recipe.width) + "x" + std::to_string(recipe.height) + " " +
                            std::to_string(recipe.frames) + " " + recipe.arguments;
    *path = MediaFolder() + "/" + part + "-" + std::to_string(std::hash<std::string>()(key) % 1000000007) + ".264";
    return MakeOnce(*path, [&recipe](const std::string& temporary) {
      return EncodeTestStream(temporary, recipe.width, recipe.height, recipe.frames, recipe.arguments);
    });
  };
  TestStream stream;
  if (name == "sizechange") {
    std::string first, second;
    if (!encode("sizechange-a", &first) || !encode("sizechange-b", &second)) {
      ADD_FAILURE() << "ffmpeg could not make the size-change stream";
      return stream;
    }
    // Drops ".264" from the first path and adds the second file's name: "sizechange-a-1.264" and
    // "sizechange-b-2.264" give "sizechange-a-1+sizechange-b-2.264". Both hashes stay in the name,
    // so a change to either part makes a new file.
    const std::string path = first.substr(0, first.size() - 4) + "+" + second.substr(second.rfind('/') + 1);
    if (!MakeOnce(path, [&](const std::string& temporary) {
          // An Annex B stream has no file header, so two of them can be joined byte by byte.
          WriteFileBytes(temporary, ReadFileText(first) + ReadFileText(second));
          return true;
        })) {
      ADD_FAILURE() << "could not write " << path;
      return stream;
    }
    // The size reported is that of the second part, not of the first pictures.
    return {path, 352, 288};
  }
  // Checked first because kRecipes.at throws on an unknown name. ADD_FAILURE does not end the
  // test, so callers still have to handle an empty path.
  if (kRecipes.count(name) == 0) {
    ADD_FAILURE() << "no test stream named " << name;
    return stream;
  }
  if (!encode(name, &stream.path)) {
    ADD_FAILURE() << "ffmpeg could not make " << name;
    // encode has already set stream.path, so a fresh object is returned to give the empty path.
    return TestStream();
  }
  stream.width = kRecipes.at(name).width;
  stream.height = kRecipes.at(name).height;
  return stream;
}

std::vector<std::string> SharedReferenceFrameMd5s(const TestStream& stream) {
  const std::string path = stream.path + ".framemd5";
  if (!MakeOnce(path, [&stream](const std::string& temporary) {
        std::string text;
        for (const std::string& line : ReferenceFrameMd5Lines(stream.path)) {
          text += line + "\n";
        }
        WriteFileBytes(temporary, text);
        // No lines means that ffmpeg failed; returning false makes MakeOnce delete the file, so
        // the empty result is not kept and the next call tries again.
        return !text.empty();
      })) {
    return {};
  }
  std::vector<std::string> md5s;
  std::istringstream in(ReadFileText(path));
  std::string line;
  while (std::getline(in, line)) {
    // The kept file holds whole framemd5 lines, so the checksum is cut out on each call.
    const size_t comma = line.rfind(',');
    if (comma != std::string::npos) {
      md5s.push_back(line.substr(line.find_first_not_of(' ', comma + 1)));
    }
  }
  return md5s;
}
