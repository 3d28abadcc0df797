// What a live stream really does, measured as it flows: windows over the last few seconds that the
// parts fill as they see the stream (the session the bytes it receives, the player the decoding of
// each picture, the display the moment each picture is shown) and that the shell reads about twice a
// second for the live figures on the picture.
//
//   RateWindow       an amount per second: bytes received, pictures shown
//   DurationWindow   the median and the 99th percentile of a duration: decode time, arrival to shown
//   PictureStatistics the player's and the display's windows of one player, with the pictures that
//                    came late and the stream's declared values beside them
//
// Every time is the steady clock in nanoseconds (SteadyNowNs). Filling a window never allocates: each
// keeps a fixed ring. Each window has a lock of its own, held for one add or one read of its ring and
// nothing else (no other lock is taken under it), so that a writer waits at most for one copy of a
// ring. Any thread may add and read.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "foundation/Lock.h"

// The steady clock, in nanoseconds: the one clock of the stream's figures.
int64_t SteadyNowNs();

// The window every figure is taken over: the last kFiguresWindowNs before the reading.
inline constexpr int64_t kFiguresWindowNs = 3'000'000'000;

// An amount per second over the last window. Amounts are added into buckets of kBucketNs of the
// steady clock; a reading takes the whole buckets of the window that ends where the current bucket
// begins (the window's length rounded down to whole buckets), so that what it counts and the time it
// counts it over are exactly the same: the amounts that came from one bucket boundary to another.
class RateWindow {
 public:
  static constexpr int64_t kBucketNs = 50'000'000;
  static constexpr size_t kBuckets = 128;
  // The longest window a reading may ask for.
  static constexpr int64_t kLongestWindowNs = (kBuckets - 1) * kBucketNs;

  // amount (bytes, pictures) came at nowNs.
  void Add(int64_t amount, int64_t nowNs) EXCLUDES(m_lock);
  // The amount per second over the whole buckets of the last windowNs (at most kLongestWindowNs)
  // before the start of the bucket nowNs falls in; 0 when nothing came in them.
  double PerSecond(int64_t nowNs, int64_t windowNs = kFiguresWindowNs) const EXCLUDES(m_lock);

 private:
  struct Bucket {
    int64_t index = -1;  // the bucket's start in kBucketNs since the clock's epoch; -1: unused
    int64_t amount = 0;
  };

  mutable Lock m_lock;
  std::array<Bucket, kBuckets> m_buckets GUARDED_BY(m_lock);
};

// The last kSamples values of a duration, each with the time it was taken; a reading gives the
// median and the 99th percentile of those taken within the window (nearest rank: the smallest value
// that at least that share of the samples does not exceed).
class DurationWindow {
 public:
  static constexpr size_t kSamples = 1024;

  struct Spread {
    size_t count = 0;  // samples in the window; the figures are 0 without any
    int64_t medianNs = 0;
    int64_t p99Ns = 0;
  };

  void Add(int64_t valueNs, int64_t nowNs) EXCLUDES(m_lock);
  Spread Over(int64_t nowNs, int64_t windowNs = kFiguresWindowNs) const EXCLUDES(m_lock);

 private:
  struct Sample {
    int64_t atNs = 0;
    int64_t valueNs = 0;
  };

  mutable Lock m_lock;
  std::array<Sample, kSamples> m_samples GUARDED_BY(m_lock);
  size_t m_next GUARDED_BY(m_lock) = 0;   // where the next sample goes
  size_t m_count GUARDED_BY(m_lock) = 0;  // samples held, at most kSamples
};

// The pictures of one player: how long each took to decode (the decoding thread's time in the
// decoder since the picture before came out, its waits for the display left out), when each was
// shown and how long after the chunk that completed it had arrived, and which came late: shown more
// than one frame interval of the declared rate after that chunk arrived (a stream that declares no
// rate is taken at kDefaultFrameIntervalNs). Beside them the stream's declared values, as its
// description says them.
class PictureStatistics {
 public:
  static constexpr int64_t kDefaultFrameIntervalNs = 40'000'000;

  // What the stream description declares (zero before any).
  struct Declared {
    int32_t frameRate = 0;
    int32_t width = 0;
    int32_t height = 0;
    uint32_t bitRate = 0;  // bits per second
  };

  struct Figures {
    double shownPerSecond = 0;
    // The last picture shown (0 x 0 before any).
    int32_t width = 0;
    int32_t height = 0;
    DurationWindow::Spread decode;
    DurationWindow::Spread arrivalToShown;
    // Pictures shown late since the counts were reset.
    uint64_t late = 0;
    bool hasDeclared = false;
    Declared declared;
  };

  // The decoding thread: the stream's description from now on.
  void SetDeclared(const Declared& declared) EXCLUDES(m_declaredLock);
  // The decoding thread: a picture came out of the decoder after decodeNs of decoding.
  void OnDecoded(int64_t decodeNs, int64_t nowNs) { m_decode.Add(decodeNs, nowNs); }
  // The thread that showed a picture of width x height at shownNs, completed by a chunk that arrived
  // at arrivalNs (0: not known, when the picture came from elsewhere than the network).
  void OnShown(int32_t width, int32_t height, int64_t arrivalNs, int64_t shownNs);
  // The late pictures count from 0 again. Any thread.
  void ResetCounts() { m_late.store(0); }

  Figures Read(int64_t nowNs) const EXCLUDES(m_declaredLock);

 private:
  RateWindow m_shown;
  DurationWindow m_decode;
  DurationWindow m_arrivalToShown;
  std::atomic<int64_t> m_frameIntervalNs{kDefaultFrameIntervalNs};
  std::atomic<uint64_t> m_late{0};
  // The last picture's width in the high half, its height in the low half: one value, so that a
  // reading never pairs one picture's width with another's height.
  std::atomic<uint64_t> m_size{0};

  mutable Lock m_declaredLock;
  bool m_hasDeclared GUARDED_BY(m_declaredLock) = false;
  Declared m_declared GUARDED_BY(m_declaredLock);
};
