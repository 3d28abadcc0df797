/*
 * The raw stream is first recorded in full, then cut into access units, and decoded and scaled
 * after that, so waiting on the socket does not enter the timings. The decoder hands its pictures
 * to a sink that scales them with four filters, timing each and comparing its luma with the
 * bicubic result. The samples are gathered in parallel lists and turned into spreads once the
 * units are used up. A failure is reported through the problem text, which callers must look at
 * before using the figures.
 */
#include "bench/viewer/DecodeFloor.h"

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cmath>
#include <memory>

#include "bench/viewer/PlayerProcess.h"
#include "playback/AccessUnitCutter.h"
#include "playback/H264Decoder.h"
#include "playback/NalUnitAssembler.h"
#include "playback/VideoDisplay.h"

namespace {

// The raw stream's bytes for `seconds`, in the pieces the socket gave them.
std::vector<std::vector<uint8_t>> ReadRawStream(uint16_t port, int seconds, std::string* problem) {
  // Stays empty when the connection fails. If the stream ends early, what came until then is
  // returned without a problem being set.
  std::vector<std::vector<uint8_t>> pieces;
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    *problem = "cannot connect to the raw stream";
    if (fd >= 0) {
      ::close(fd);
    }
    return pieces;
  }
  const int64_t end = MonotonicNs() + int64_t{seconds} * 1000000000;
  std::vector<uint8_t> buffer(1 << 16);
  while (MonotonicNs() < end) {
    pollfd readable{fd, POLLIN, 0};
    // Waits at most 100 ms at a time, so that the end time is still noticed when the stream falls
    // silent.
    if (::poll(&readable, 1, 100) <= 0) {
      continue;
    }
    const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
    // 0 means the other side closed the connection and a negative value is an error; both end the
    // reading.
    if (n <= 0) {
      break;
    }
    pieces.emplace_back(buffer.begin(), buffer.begin() + n);
  }
  ::close(fd);
  return pieces;
}

struct SwsDeleter {
  void operator()(SwsContext* context) const { sws_freeContext(context); }
};

// A YUV 4:2:0 picture of the area's size.
struct AreaPicture {
  // Chroma sizes round up, so odd sizes keep their last column and row: 5 x 3 luma has 3 x 2
  // chroma, 6 bytes a plane. The size of v is taken from u, which therefore has to be declared
  // before it.
  AreaPicture(int width, int height)
      : width(width),
        height(height),
        luma(static_cast<size_t>(width) * height),
        u(static_cast<size_t>((width + 1) / 2) * ((height + 1) / 2)),
        v(u.size()) {}
  int width;
  int height;
  std::vector<uint8_t> luma;
  std::vector<uint8_t> u;
  std::vector<uint8_t> v;
};

double Scale(SwsContext* context, const DecodedPicture& picture, AreaPicture& area) {
  uint8_t* const planes[4] = {area.luma.data(), area.u.data(), area.v.data(), nullptr};
  // Rows are packed without padding, so the luma vectors of two areas can be compared index by
  // index.
  const int pitches[4] = {area.width, (area.width + 1) / 2, (area.width + 1) / 2, 0};
  const int64_t start = MonotonicNs();
  sws_scale(context, picture.planes, picture.pitches, 0, picture.height, planes, pitches);
  return Ms(MonotonicNs() - start);
}

// The stream cut into whole access units, as agent-sim's sessions send them.
std::vector<std::vector<uint8_t>> AccessUnits(const std::vector<std::vector<uint8_t>>& pieces) {
  std::vector<std::vector<uint8_t>> units;
  NalUnitAssembler assembler(NalUnitAssembler::kDefaultMaxNalUnitBytes, NalUnitAssembler::Holding::kAlways);
  AccessUnitCutter cutter;
  const AccessUnitCutter::UnitSink keep = [&](const AccessUnitCutter::Unit& unit) {
    // Units without a picture are dropped, as they would give the decoder nothing to time.
    if (unit.hasPicture) {
      units.emplace_back(unit.bytes, unit.bytes + unit.length);
    }
  };
  const NalUnitAssembler::NalUnitSink cut = [&](const uint8_t* nal, size_t length) {
    // The assembler's NAL units begin with a three-byte start code, which is taken off before they
    // go to the cutter.
    constexpr size_t kStartCode = 3;
    cutter.PushNalUnit(nal + kStartCode, length - kStartCode, keep);
  };
  for (const std::vector<uint8_t>& piece : pieces) {
    assembler.PushChunk(piece.data(), static_cast<int32_t>(piece.size()), cut);
  }
  // The last unit may be cut short: it is left out.
  return units;
}

}  // namespace

DecodeFloor MeasureDecodeFloor(uint16_t rawPort, int seconds, int areaWidth, int areaHeight) {
  DecodeFloor floor;
  const std::vector<std::vector<uint8_t>> units = AccessUnits(ReadRawStream(rawPort, seconds, &floor.problem));
  // A failed connection ends the measurement here, before a decoder is opened.
  if (!floor.problem.empty()) {
    return floor;
  }
  struct Filter {
    const char* name;
    int flags;
  };
  const Filter filters[] = {
      {"bicubic", SWS_BICUBIC}, {"bilinear", SWS_BILINEAR}, {"fast bilinear", SWS_FAST_BILINEAR}, {"area", SWS_AREA}};
  // The contexts start out null and are made at the first picture, when the source size and format
  // are known.
  std::vector<std::unique_ptr<SwsContext, SwsDeleter>> contexts(std::size(filters));
  std::vector<std::vector<double>> filterMs(std::size(filters));
  std::vector<double> squaredError(std::size(filters), 0);
  double lumaSamples = 0;
  size_t displayFilter = 0;  // the filter the display uses for these sizes
  AreaPicture reference(areaWidth, areaHeight);
  AreaPicture other(areaWidth, areaHeight);
  std::vector<double> decodeMs;
  std::vector<double> scaleMs;
  std::vector<double> bothMs;
  std::vector<double> bicubicBothMs;

  H264Decoder decoder;
  int64_t unitFedNs = 0;  // when the access unit in hand went to the decoder
  const H264Decoder::PictureSink sink = [&](const DecodedPicture& picture) {
    // Read before any scaling, so that the filters' work does not count as decoding.
    const double decoded = Ms(MonotonicNs() - unitFedNs);
    for (size_t i = 0; i < std::size(filters); ++i) {
      // sws_getCachedContext either returns the context it is given or frees it and makes another.
      // Ownership is released to it first, since reset would otherwise free a context a second
      // time.
      contexts[i].reset(sws_getCachedContext(contexts[i].release(), picture.width, picture.height,
                                             static_cast<AVPixelFormat>(picture.format), areaWidth, areaHeight,
                                             AV_PIX_FMT_YUV420P, filters[i].flags, nullptr, nullptr, nullptr));
    }
    // Bicubic runs first because the loop below compares the other filters with this picture.
    const double bicubic = Scale(contexts[0].get(), picture, reference);
    filterMs[0].push_back(bicubic);
    const int displayFlags = VideoDisplay::ConversionFilter(picture.width, picture.height, areaWidth, areaHeight);
    // Stays bicubic when the display's flags match none of the other filters; displayFilter then
    // keeps its value as well.
    double scaled = bicubic;
    for (size_t i = 1; i < std::size(filters); ++i) {
      const double ms = Scale(contexts[i].get(), picture, other);
      filterMs[i].push_back(ms);
      if (filters[i].flags == displayFlags) {
        scaled = ms;
        displayFilter = i;
      }
      for (size_t p = 0; p < other.luma.size(); ++p) {
        const double d = static_cast<double>(other.luma[p]) - reference.luma[p];
        squaredError[i] += d * d;
      }
    }
    decodeMs.push_back(decoded);
    scaleMs.push_back(scaled);
    bothMs.push_back(decoded + scaled);
    bicubicBothMs.push_back(decoded + bicubic);
    // Grows by one area of samples per picture, so the error divided by it is a mean over all
    // pictures, not a mean of per-picture figures.
    lumaSamples += static_cast<double>(reference.luma.size());
  };
  if (!decoder.Open(0, 0)) {
    floor.problem = "no H.264 decoder";
    return floor;
  }
  // One access unit per chunk, as the viewer gets them: once the assembler trusts the chunking
  // (after the first two), each picture comes out of its own chunk, and its time runs from the
  // chunk's start to the picture. The first pictures, which came out of a later chunk, are left
  // out.
  constexpr size_t kSettling = 3;
  for (const std::vector<uint8_t>& unit : units) {
    unitFedNs = MonotonicNs();
    decoder.DecodeChunk(unit.data(), static_cast<int32_t>(unit.size()), sink);
  }
  // The four lists are trimmed alike so that their entries still belong to the same pictures. With
  // three pictures or fewer nothing is removed. The per-filter times and the squared errors are
  // not trimmed and cover the settling pictures too.
  if (decodeMs.size() > kSettling) {
    decodeMs.erase(decodeMs.begin(), decodeMs.begin() + kSettling);
    scaleMs.erase(scaleMs.begin(), scaleMs.begin() + kSettling);
    bothMs.erase(bothMs.begin(), bothMs.begin() + kSettling);
    bicubicBothMs.erase(bicubicBothMs.begin(), bicubicBothMs.begin() + kSettling);
  }
  floor.scaleFilter = filters[displayFilter].name;
  floor.decodeAndBicubicMs = SpreadOf(bicubicBothMs);
  floor.pictures = decodeMs.size();
  floor.decodeMs = SpreadOf(decodeMs);
  floor.scaleMs = SpreadOf(scaleMs);
  floor.decodeAndScaleMs = SpreadOf(bothMs);
  for (size_t i = 0; i < std::size(filters); ++i) {
    ScalerFigure figure;
    figure.filter = filters[i].name;
    figure.scaleMs = SpreadOf(filterMs[i]);
    if (i > 0 && lumaSamples > 0) {
      const double mse = squaredError[i] / lumaSamples;
      // A mean squared error of 6.5025 gives 65025 / 6.5025 = 10000, which is 40 dB. Identical
      // luma would divide by zero, so it is given as 99.
      figure.psnrDb = mse > 0 ? 10 * std::log10(255.0 * 255.0 / mse) : 99;
    }
    floor.filters.push_back(figure);
  }
  // Reached when the stream was empty or nothing in it decoded; the spreads are then all zero with
  // a count of 0.
  if (floor.pictures == 0) {
    floor.problem = "no picture decoded from the raw stream";
  }
  return floor;
}
