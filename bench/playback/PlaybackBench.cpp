// Playback benchmarks, on SDL's dummy video driver (32 bits per pixel), with H.264 made by the
// ffmpeg command line at start:
//
//  1. Decode, scale and show throughput at 720p and 1080p: the player's decoder (whole-frame
//     chunks through the NAL unit assembler) and display (bicubic into a 480x360 YV12 overlay,
//     shown on the surface), beside `ffmpeg -threads 1 -i same.264 -vf scale=480:360:flags=bicubic
//     -f null -` timed in the same run (its own -benchmark real time). Ratio = our frames per second
//     over ffmpeg's. Goal: at least 1.0.
//  2. Delay from a chunk entering the frame queue to its picture shown by the player's decoding
//     thread, at 25 frames per second with whole-frame chunks (720p, no B-frames), median and 99th
//     percentile, beside the decode-and-show time of the same frames measured on their own. Goal:
//     the delay at most 5 ms above that time.
//  3. CPU of the decoding thread with an empty queue, as a share of one core. Goal: at most 1 %.
//  4. The grid's drawing: sixteen 352x288 pictures, one for each tile of a 4 x 4 grid over a
//     1280x960 area, drawn three ways, milliseconds for the sixteen: an overlay per tile shown at
//     its rectangle (what the tiles do, VideoDisplay::SetTile); one overlay of the whole area into
//     whose part each tile scales, shown whole after each tile's picture (each tile's picture comes
//     on its own); each tile scaled straight into its rectangle of the RGB surface, no overlay.
//     The ratios are the alternatives' times over the overlay per tile's.
//
// Run: build/bench/playback_bench (scripts/bench.sh runs every program in build/bench/).
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "foundation/Lock.h"
#include "foundation/ThreadRole.h"
#include "playback/FrameQueue.h"
#include "playback/H264Decoder.h"
#include "playback/PlayerObserver.h"
#include "playback/VideoDisplay.h"
#include "playback/VideoPlayer.h"
#include "playback/VideoWindowHost.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestMedia.h"

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kDisplayWidth = 480;
constexpr int kDisplayHeight = 360;

std::string g_folder;
std::map<std::string, double> g_results;  // printed at the end

double Seconds(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

// Encodes testsrc2 once per recipe into the bench folder; returns the path.
std::string Stream(int width, int height, int frames, const std::string& arguments) {
  const std::string path = g_folder + "/" + std::to_string(width) + "x" + std::to_string(height) + "-" +
                           std::to_string(frames) + "-" + std::to_string(std::hash<std::string>()(arguments)) + ".264";
  if (!ReadFileBytes(path).empty()) {
    return path;
  }
  if (!EncodeTestStream(path, width, height, frames, arguments)) {
    std::fprintf(stderr, "ffmpeg could not encode %s\n", path.c_str());
    std::exit(1);
  }
  return path;
}

// Whole-frame chunks: access units cut at NAL boundaries, then into 65535-byte pieces.
std::vector<std::vector<uint8_t>> WholeFrameChunks(const std::string& path) {
  return ChunkStream(ReadFileBytes(path), TestChunking{TestChunking::Mode::kWhole, 0});
}

// ffmpeg's own real time for decoding and scaling the file, from its -benchmark line.
double FfmpegSeconds(const std::string& path) {
  bool ok = false;
  const std::string output = RunAndCapture("ffmpeg -nostdin -hide_banner -benchmark -threads 1 -i '" + path +
                                               "' -vf scale=" + std::to_string(kDisplayWidth) + ":" +
                                               std::to_string(kDisplayHeight) + ":flags=bicubic -f null - 2>&1",
                                           &ok);
  const size_t at = output.find("rtime=");
  if (!ok || at == std::string::npos) {
    std::fprintf(stderr, "ffmpeg -benchmark failed: %s\n", output.c_str());
    std::exit(1);
  }
  return std::atof(output.c_str() + at + 6);
}

class NullHost : public VideoWindowHost {
 public:
  void SetFullScreenLayout(bool) override {}
  void MoveVideoWindow(int32_t, int32_t, int32_t, int32_t) override {}
  Size ScreenSize() override { return {kDisplayWidth, kDisplayHeight}; }
  uint64_t VideoWindowId() override { return 0; }
  LabelBitmap RenderLabel(const LabelText&, int32_t) override { return {}; }
};

class NullWindow : public PlayerObserver {
 public:
  void OnStatusText(std::u16string) override {}
};

wire::SystemPacketFields SystemPacket(int width, int height) {
  return wire::SystemPacketFields{4000000, static_cast<uint16_t>(width), static_cast<uint16_t>(height), 25};
}

// 1. Throughput. Each iteration runs our pipeline over the whole file once and ffmpeg once, one
// right after the other, so that both see the same load on the machine; the best time of each
// counts.
void BM_DecodeScaleShow(benchmark::State& state) {
  const int height = static_cast<int>(state.range(0));
  const int width = height * 16 / 9;
  const int frames = height >= 1080 ? 100 : 200;
  const std::string path = Stream(width, height, frames, height >= 1080 ? "-b:v 8M -g 25" : "-b:v 4M -g 25");
  const std::vector<std::vector<uint8_t>> chunks = WholeFrameChunks(path);
  VideoDisplay display;
  // The benchmark's thread plays the decoding thread.
  ThreadRoleScope decoding(display.DecodingThread());
  display.SetMode(kDisplayWidth, kDisplayHeight);
  double ourBest = 1e9;
  double ffmpegBest = 1e9;
  int64_t pictures = 0;
  for (auto _ : state) {
    H264Decoder decoder;
    decoder.Open(width, height);
    pictures = 0;
    const auto start = Clock::now();
    const H264Decoder::PictureSink show = [&](const DecodedPicture& picture) {
      display.DecodingThread().AssertIsCurrent();  // called by the decoder on this thread
      display.ShowPicture(picture);
      ++pictures;
    };
    for (const std::vector<uint8_t>& chunk : chunks) {
      decoder.DecodeChunk(chunk.data(), static_cast<int32_t>(chunk.size()), show);
    }
    decoder.Drain(show);
    display.WaitUntilShown();
    ourBest = std::min(ourBest, Seconds(Clock::now() - start));
    state.PauseTiming();
    ffmpegBest = std::min(ffmpegBest, FfmpegSeconds(path));
    state.ResumeTiming();
  }
  if (pictures != frames) {
    std::fprintf(stderr, "decoded %lld pictures of %d\n", static_cast<long long>(pictures), frames);
  }
  const double ours = frames / ourBest;
  const double theirs = frames / ffmpegBest;
  state.counters["fps"] = ours;
  state.counters["ffmpeg_fps"] = theirs;
  state.counters["ratio"] = ours / theirs;
  g_results["throughput " + std::to_string(height) + "p, ours / ffmpeg's (goal >= 1.0)"] = ours / theirs;
}
BENCHMARK(BM_DecodeScaleShow)->Arg(720)->Arg(1080)->Unit(benchmark::kMillisecond)->Iterations(5);

double Percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  const size_t index = std::min(values.size() - 1, static_cast<size_t>(p * static_cast<double>(values.size())));
  return values[index];
}

// 2. Delay at 25 frames per second.
void BM_ChunkToPictureDelay(benchmark::State& state) {
  constexpr int kWidth = 1280;
  constexpr int kHeight = 720;
  constexpr int kFrames = 250;
  const std::string path = Stream(kWidth, kHeight, kFrames, "-bf 0 -b:v 2M -g 50");
  const std::vector<std::vector<uint8_t>> chunks = WholeFrameChunks(path);

  // The decode-and-show time of each frame on its own, in the same display.
  std::vector<double> alone;
  {
    VideoDisplay display;
    ThreadRoleScope decoding(display.DecodingThread());
    display.SetMode(kDisplayWidth, kDisplayHeight);
    H264Decoder decoder;
    decoder.Open(kWidth, kHeight);
    for (const std::vector<uint8_t>& chunk : chunks) {
      const auto start = Clock::now();
      decoder.DecodeChunk(chunk.data(), static_cast<int32_t>(chunk.size()), [&](const DecodedPicture& picture) {
        display.DecodingThread().AssertIsCurrent();  // called by the decoder
        display.ShowPicture(picture);
      });
      display.WaitUntilShown();
      alone.push_back(Seconds(Clock::now() - start) * 1000.0);
    }
  }

  std::vector<double> delays;
  std::vector<double> excess;
  for (auto _ : state) {
    FrameQueue queue;
    NullHost host;
    NullWindow window;
    Lock lock;
    std::vector<Clock::time_point> shown;
    VideoPlayer player(host, window, queue);
    player.SetPictureObserver([&](const DecodedPicture&) {
      LockGuard guard(lock);
      shown.push_back(Clock::now());
    });
    player.SetNormalVideoRect(0, 0, kDisplayWidth, kDisplayHeight);
    player.Start();
    queue.PutSystemPacket(SystemPacket(kWidth, kHeight));
    std::vector<Clock::time_point> put;
    auto next = Clock::now();
    for (const std::vector<uint8_t>& chunk : chunks) {
      std::this_thread::sleep_until(next);
      next += std::chrono::milliseconds(40);
      put.push_back(Clock::now());
      queue.PutChunk(chunk.data(), static_cast<int32_t>(chunk.size()), wire::kMarkVideoNext);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    player.SetThreadEnd();
    player.WaitForExit();
    // The first two pictures wait for the next chunk while the stream shows its chunking.
    for (size_t i = 2; i < shown.size() && i < put.size(); ++i) {
      const double delay = Seconds(shown[i] - put[i]) * 1000.0;
      delays.push_back(delay);
      excess.push_back(delay - alone[i]);
      if (std::getenv("CORVINA_BENCH_VERBOSE") != nullptr && delay - alone[i] > 3.0) {
        std::fprintf(stderr, "frame %zu: delay %.2f ms, alone %.2f ms\n", i, delay, alone[i]);
      }
    }
  }
  state.counters["median_ms"] = Percentile(delays, 0.5);
  state.counters["p99_ms"] = Percentile(delays, 0.99);
  state.counters["decode_median_ms"] = Percentile(alone, 0.5);
  state.counters["excess_median_ms"] = Percentile(excess, 0.5);
  state.counters["excess_p99_ms"] = Percentile(excess, 0.99);
  g_results["delay median ms"] = Percentile(delays, 0.5);
  g_results["delay p99 ms"] = Percentile(delays, 0.99);
  g_results["delay above decode, median ms (goal <= 5)"] = Percentile(excess, 0.5);
  g_results["delay above decode, p99 ms (goal <= 5)"] = Percentile(excess, 0.99);
}
BENCHMARK(BM_ChunkToPictureDelay)->Unit(benchmark::kMillisecond)->Iterations(1);

double ProcessCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// 3. The idle decoding thread (the process does nothing else meanwhile).
void BM_IdleDecodingThreadCpu(benchmark::State& state) {
  double share = 0;
  for (auto _ : state) {
    FrameQueue queue;
    NullHost host;
    NullWindow window;
    VideoPlayer player(host, window, queue);
    player.Start();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const double cpuBefore = ProcessCpuSeconds();
    const auto start = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(3));
    share = (ProcessCpuSeconds() - cpuBefore) / Seconds(Clock::now() - start);
    player.SetThreadEnd();
    player.WaitForExit();
  }
  state.counters["core_percent"] = share * 100.0;
  g_results["idle decoding thread, % of a core (goal <= 1)"] = share * 100.0;
}
BENCHMARK(BM_IdleDecodingThreadCpu)->Unit(benchmark::kMillisecond)->Iterations(1);

// 4. The grid's drawing (see the top).
constexpr int32_t kGridWidth = 1280;
constexpr int32_t kGridHeight = 960;
constexpr int kGridSide = 4;

struct PlainPicture {
  std::vector<uint8_t> luma = std::vector<uint8_t>(352 * 288, 120);
  std::vector<uint8_t> u = std::vector<uint8_t>(176 * 144, 90);
  std::vector<uint8_t> v = std::vector<uint8_t>(176 * 144, 200);
  DecodedPicture Picture() {
    DecodedPicture picture;
    picture.planes[0] = luma.data();
    picture.planes[1] = u.data();
    picture.planes[2] = v.data();
    picture.pitches[0] = 352;
    picture.pitches[1] = picture.pitches[2] = 176;
    picture.width = 352;
    picture.height = 288;
    picture.format = AV_PIX_FMT_YUV420P;
    return picture;
  }
};

double g_overlayPerTileMs = 0;

void BM_GridDrawing_OverlayPerTile(benchmark::State& state) {
  PlainPicture plain;
  const DecodedPicture picture = plain.Picture();
  std::vector<std::unique_ptr<VideoDisplay>> tiles;
  for (int k = 0; k < kGridSide * kGridSide; ++k) {
    auto display = std::make_unique<VideoDisplay>();
    display->SetTile([k](int32_t width, int32_t height) {
      return PictureRect{(k % kGridSide) * width / kGridSide, (k / kGridSide) * height / kGridSide, width / kGridSide,
                         height / kGridSide};
    });
    ThreadRoleScope role(display->DecodingThread());
    display->SetMode(kGridWidth, kGridHeight);
    tiles.push_back(std::move(display));
  }
  double best = 1e9;
  for (auto _ : state) {
    const auto start = Clock::now();
    for (auto& display : tiles) {
      ThreadRoleScope role(display->DecodingThread());
      display->ShowPicture(picture);
    }
    best = std::min(best, Seconds(Clock::now() - start) * 1000.0);
  }
  g_overlayPerTileMs = best;
  state.counters["ms_for_16"] = best;
  g_results["grid 4x4 drawing, overlay per tile, ms for 16"] = best;
}
BENCHMARK(BM_GridDrawing_OverlayPerTile)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_GridDrawing_WholeAreaOverlay(benchmark::State& state) {
  PlainPicture plain;
  const DecodedPicture picture = plain.Picture();
  SDL_Surface* surface = SDL_SetVideoMode(kGridWidth, kGridHeight, 32, VideoDisplay::kModeFlags);
  SDL_Overlay* overlay = SDL_CreateYUVOverlay(kGridWidth, kGridHeight, SDL_YV12_OVERLAY, surface);
  const int32_t tileWidth = kGridWidth / kGridSide;
  const int32_t tileHeight = kGridHeight / kGridSide;
  SwsContext* scale = sws_getContext(352, 288, AV_PIX_FMT_YUV420P, tileWidth, tileHeight, AV_PIX_FMT_YUV420P,
                                     SWS_BICUBIC, nullptr, nullptr, nullptr);
  double best = 1e9;
  for (auto _ : state) {
    const auto start = Clock::now();
    for (int k = 0; k < kGridSide * kGridSide; ++k) {
      const int32_t left = (k % kGridSide) * tileWidth;
      const int32_t top = (k / kGridSide) * tileHeight;
      SDL_LockYUVOverlay(overlay);
      uint8_t* planes[4] = {overlay->pixels[0] + top * overlay->pitches[0] + left,
                            overlay->pixels[2] + top / 2 * overlay->pitches[2] + left / 2,
                            overlay->pixels[1] + top / 2 * overlay->pitches[1] + left / 2, nullptr};
      const int pitches[4] = {overlay->pitches[0], overlay->pitches[2], overlay->pitches[1], 0};
      sws_scale(scale, picture.planes, picture.pitches, 0, 288, planes, pitches);
      SDL_UnlockYUVOverlay(overlay);
      SDL_Rect area{0, 0, static_cast<Uint16>(kGridWidth), static_cast<Uint16>(kGridHeight)};
      SDL_DisplayYUVOverlay(overlay, &area);
    }
    best = std::min(best, Seconds(Clock::now() - start) * 1000.0);
  }
  sws_freeContext(scale);
  SDL_FreeYUVOverlay(overlay);
  state.counters["ms_for_16"] = best;
  g_results["grid 4x4 drawing, whole-area overlay, ms for 16"] = best;
  if (g_overlayPerTileMs > 0) {
    g_results["grid 4x4 drawing, whole-area overlay / overlay per tile"] = best / g_overlayPerTileMs;
  }
}
BENCHMARK(BM_GridDrawing_WholeAreaOverlay)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_GridDrawing_StraightToSurface(benchmark::State& state) {
  PlainPicture plain;
  const DecodedPicture picture = plain.Picture();
  SDL_Surface* surface = SDL_SetVideoMode(kGridWidth, kGridHeight, 32, VideoDisplay::kModeFlags);
  const int32_t tileWidth = kGridWidth / kGridSide;
  const int32_t tileHeight = kGridHeight / kGridSide;
  SwsContext* scale = sws_getContext(352, 288, AV_PIX_FMT_YUV420P, tileWidth, tileHeight, AV_PIX_FMT_BGRA, SWS_BICUBIC,
                                     nullptr, nullptr, nullptr);
  double best = 1e9;
  for (auto _ : state) {
    const auto start = Clock::now();
    for (int k = 0; k < kGridSide * kGridSide; ++k) {
      const int32_t left = (k % kGridSide) * tileWidth;
      const int32_t top = (k / kGridSide) * tileHeight;
      SDL_LockSurface(surface);
      uint8_t* planes[4] = {static_cast<uint8_t*>(surface->pixels) + top * surface->pitch + left * 4, nullptr, nullptr,
                            nullptr};
      const int pitches[4] = {surface->pitch, 0, 0, 0};
      sws_scale(scale, picture.planes, picture.pitches, 0, 288, planes, pitches);
      SDL_UnlockSurface(surface);
      SDL_UpdateRect(surface, left, top, static_cast<Uint32>(tileWidth), static_cast<Uint32>(tileHeight));
    }
    best = std::min(best, Seconds(Clock::now() - start) * 1000.0);
  }
  sws_freeContext(scale);
  state.counters["ms_for_16"] = best;
  g_results["grid 4x4 drawing, straight to the surface, ms for 16"] = best;
  if (g_overlayPerTileMs > 0) {
    g_results["grid 4x4 drawing, straight to the surface / overlay per tile"] = best / g_overlayPerTileMs;
  }
}
BENCHMARK(BM_GridDrawing_StraightToSurface)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

int main(int argc, char** argv) {
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  char folder[] = "/tmp/corvina-playback-bench-XXXXXX";
  if (mkdtemp(folder) == nullptr) {
    return 1;
  }
  g_folder = folder;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::printf("\nplayback results:\n");
  for (const auto& [name, value] : g_results) {
    std::printf("  %-50s %8.2f\n", name.c_str(), value);
  }
  std::system(("rm -rf '" + g_folder + "'").c_str());
  return 0;
}
