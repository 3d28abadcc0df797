// The windows of the stream's figures: a rate counts exactly the whole buckets of its window (what
// came in the current bucket waits for the next reading, what is older than the window or was
// overwritten in the ring is gone); a duration's median and 99th percentile are the nearest ranks of
// the samples taken within the window; a picture is late once it is shown more than one frame
// interval of the declared rate after its chunk arrived.
#include "playback/StreamStatistics.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

constexpr int64_t kMs = 1'000'000;
constexpr int64_t kBucket = RateWindow::kBucketNs;
// The time the ring of buckets spans.
constexpr int64_t kRing = static_cast<int64_t>(RateWindow::kBuckets) * kBucket;
// A time well away from the clock's start, on a bucket boundary.
constexpr int64_t kStart = 1000 * kBucket;

// n times, one at the start of each bucket from kStart on.
std::vector<int64_t> OneABucket(int n) {
  std::vector<int64_t> at;
  for (int i = 0; i < n; ++i) {
    at.push_back(i * kBucket);
  }
  return at;
}

TEST(RateWindowTest, CountsTheWholeBucketsOfTheWindowOnly) {
  struct Case {
    const char* what;
    std::vector<int64_t> at;  // one unit at each time, from kStart
    int64_t readAt;           // from kStart
    int64_t windowNs;
    double perSecond;
  };
  const std::vector<Case> cases = {
      {"one a bucket for a second", OneABucket(20), 1000 * kMs, 1000 * kMs, 20},
      {"the current bucket waits", {1000 * kMs, 1010 * kMs}, 1020 * kMs, 1000 * kMs, 0},
      {"it counts once its bucket is whole", {1000 * kMs, 1010 * kMs}, 1050 * kMs, 1000 * kMs, 2},
      {"older than the window", {0}, 1000 * kMs + 1, 1000 * kMs - kBucket, 0},
      {"the window rounds down to whole buckets", {0, 980 * kMs}, 1049 * kMs, 1049 * kMs, 2},
      {"a ring slot reused for a later bucket", {0, kRing}, kRing + kBucket, kBucket, 1e9 / kBucket},
      {"a slot that still holds an older bucket", {0}, kRing + kBucket, kBucket, 0},
      {"a window past the ring is cut to it", {0}, kRing, 100 * 1000 * kMs, 0},
  };
  for (const Case& c : cases) {
    RateWindow window;
    for (int64_t at : c.at) {
      window.Add(1, kStart + at);
    }
    EXPECT_DOUBLE_EQ(window.PerSecond(kStart + c.readAt, c.windowNs), c.perSecond) << c.what;
  }
}

TEST(RateWindowTest, AddsAmountsOfABucketUp) {
  RateWindow window;
  window.Add(1000, kStart);
  window.Add(500, kStart + 49 * kMs);
  window.Add(250, kStart + kBucket);
  EXPECT_DOUBLE_EQ(window.PerSecond(kStart + 2 * kBucket, 2 * kBucket), 1750 / 0.1);
}

TEST(DurationWindowTest, MedianAndP99AreTheNearestRanksWithinTheWindow) {
  struct Case {
    const char* what;
    std::vector<int64_t> values;  // one a millisecond from kStart, in this order
    int64_t readAt;               // from kStart
    int64_t windowNs;
    size_t count;
    int64_t median;
    int64_t p99;
  };
  std::vector<int64_t> hundred;
  for (int64_t v = 100; v >= 1; --v) {
    hundred.push_back(v);
  }
  std::vector<int64_t> twoHundred;
  for (int64_t v = 1; v <= 200; ++v) {
    twoHundred.push_back(v);
  }
  const std::vector<Case> cases = {
      {"none", {}, 10 * kMs, kFiguresWindowNs, 0, 0, 0},
      {"one", {7}, 10 * kMs, kFiguresWindowNs, 1, 7, 7},
      {"two: the lower is the median", {9, 3}, 10 * kMs, kFiguresWindowNs, 2, 3, 9},
      {"a hundred, in any order", hundred, 200 * kMs, kFiguresWindowNs, 100, 50, 99},
      {"two hundred: p99 is the 198th", twoHundred, 300 * kMs, kFiguresWindowNs, 200, 100, 198},
      // Taken at 0 .. 199 ms: those before 150 ms are out of a 50 ms window read at 200 ms.
      {"older samples are left out", twoHundred, 199 * kMs, 49 * kMs, 50, 175, 200},
  };
  for (const Case& c : cases) {
    DurationWindow window;
    for (size_t i = 0; i < c.values.size(); ++i) {
      window.Add(c.values[i], kStart + static_cast<int64_t>(i) * kMs);
    }
    const DurationWindow::Spread spread = window.Over(kStart + c.readAt, c.windowNs);
    EXPECT_EQ(spread.count, c.count) << c.what;
    EXPECT_EQ(spread.medianNs, c.median) << c.what;
    EXPECT_EQ(spread.p99Ns, c.p99) << c.what;
  }
}

TEST(DurationWindowTest, TheRingKeepsTheNewestSamples) {
  DurationWindow window;
  const size_t n = DurationWindow::kSamples + 100;
  for (size_t i = 0; i < n; ++i) {
    // The first 100 are huge; the ring has dropped them by the end.
    window.Add(i < 100 ? 1'000'000 : 5, kStart + static_cast<int64_t>(i));
  }
  const DurationWindow::Spread spread = window.Over(kStart + static_cast<int64_t>(n), kFiguresWindowNs);
  EXPECT_EQ(spread.count, DurationWindow::kSamples);
  EXPECT_EQ(spread.p99Ns, 5);
}

TEST(PictureStatisticsTest, LateIsMoreThanOneFrameIntervalOfTheDeclaredRate) {
  PictureStatistics statistics;
  // Before a description: 40 ms.
  statistics.OnShown(352, 288, kStart, kStart + 40 * kMs);
  statistics.OnShown(352, 288, kStart, kStart + 41 * kMs);
  EXPECT_EQ(statistics.Read(kStart + 100 * kMs).late, 1u);
  statistics.SetDeclared(PictureStatistics::Declared{100, 352, 288, 512 * 1024});
  statistics.OnShown(352, 288, kStart, kStart + 10 * kMs);
  statistics.OnShown(352, 288, kStart, kStart + 11 * kMs);
  // A picture that came from elsewhere than the network is never late.
  statistics.OnShown(640, 480, 0, kStart + 500 * kMs);
  PictureStatistics::Figures figures = statistics.Read(kStart + 600 * kMs);
  EXPECT_EQ(figures.late, 2u);
  EXPECT_EQ(figures.arrivalToShown.count, 4u);
  EXPECT_EQ(figures.width, 640);
  EXPECT_EQ(figures.height, 480);
  EXPECT_TRUE(figures.hasDeclared);
  EXPECT_EQ(figures.declared.frameRate, 100);
  statistics.ResetCounts();
  EXPECT_EQ(statistics.Read(kStart + 600 * kMs).late, 0u);
}

}  // namespace
