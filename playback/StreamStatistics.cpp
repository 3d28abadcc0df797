/*
 * Measures a stream over sliding windows held in fixed rings. RateWindow sums amounts into time
 * buckets, while DurationWindow keeps single samples and picks ranks from a copy.
 * PictureStatistics feeds both and counts late pictures against the interval that SetDeclared
 * stores. Its parts are guarded one by one, so a Read during an update may mix figures from before
 * and after it.
 */
#include "playback/StreamStatistics.h"

#include <algorithm>
#include <chrono>

namespace {

// The value of the nearest rank for percent of the n values (reordered in place).
int64_t NearestRank(int64_t* values, size_t n, int percent) {
  // Rounds the rank up, counting from 1: of 10 values the median is rank 5 and the 99th percentile
  // rank 10.
  const size_t rank = std::max<size_t>(1, (n * static_cast<size_t>(percent) + 99) / 100);
  int64_t* at = values + (rank - 1);
  std::nth_element(values, at, values + n);
  return *at;
}

}  // namespace

int64_t SteadyNowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void RateWindow::Add(int64_t amount, int64_t nowNs) {
  const int64_t index = nowNs / kBucketNs;
  LockGuard guard(m_lock);
  Bucket& bucket = m_buckets[static_cast<size_t>(index) % kBuckets];
  // The slot is unused or still holds a bucket from an earlier turn of the ring, which takes 6.4
  // s, so it starts from zero.
  if (bucket.index != index) {
    bucket.index = index;
    bucket.amount = 0;
  }
  bucket.amount += amount;
}

double RateWindow::PerSecond(int64_t nowNs, int64_t windowNs) const {
  const int64_t current = nowNs / kBucketNs;
  const int64_t buckets = std::clamp<int64_t>(windowNs, 0, kLongestWindowNs) / kBucketNs;
  if (buckets <= 0) {
    return 0;
  }
  int64_t sum = 0;
  {
    LockGuard guard(m_lock);
    // Leaves out the bucket still filling: at 10.02 s a window of 3 s sums buckets 140 to 199,
    // from 7.00 s to 10.00 s.
    for (int64_t index = current - buckets; index < current; ++index) {
      const Bucket& bucket = m_buckets[static_cast<size_t>(index) % kBuckets];
      // A slot with another index received nothing in this span, so its old amount must not count.
      if (bucket.index == index) {
        sum += bucket.amount;
      }
    }
  }
  return static_cast<double>(sum) * 1e9 / static_cast<double>(buckets * kBucketNs);
}

void DurationWindow::Add(int64_t valueNs, int64_t nowNs) {
  LockGuard guard(m_lock);
  m_samples[m_next] = Sample{nowNs, valueNs};
  m_next = (m_next + 1) % kSamples;
  m_count = std::min(m_count + 1, kSamples);
}

DurationWindow::Spread DurationWindow::Over(int64_t nowNs, int64_t windowNs) const {
  std::array<int64_t, kSamples> values;
  size_t n = 0;
  {
    LockGuard guard(m_lock);
    // Ranks do not depend on order, so the ring is read from slot 0 wherever m_next stands.
    for (size_t i = 0; i < m_count; ++i) {
      const Sample& sample = m_samples[i];
      if (sample.atNs >= nowNs - windowNs && sample.atNs <= nowNs) {
        values[n++] = sample.valueNs;
      }
    }
  }
  Spread spread;
  spread.count = n;
  if (n > 0) {
    spread.medianNs = NearestRank(values.data(), n, 50);
    spread.p99Ns = NearestRank(values.data(), n, 99);
  }
  return spread;
}

void PictureStatistics::SetDeclared(const Declared& declared) {
  m_frameIntervalNs.store(declared.frameRate > 0 ? 1'000'000'000 / declared.frameRate : kDefaultFrameIntervalNs);
  LockGuard guard(m_declaredLock);
  m_declared = declared;
  m_hasDeclared = true;
}

void PictureStatistics::OnShown(int32_t width, int32_t height, int64_t arrivalNs, int64_t shownNs) {
  m_shown.Add(1, shownNs);
  // The casts through uint32_t keep a negative height from spreading its sign bits over the width.
  m_size.store(static_cast<uint64_t>(static_cast<uint32_t>(width)) << 32 | static_cast<uint32_t>(height));
  if (arrivalNs <= 0) {
    // Without an arrival time the picture counts as shown, but has no delay and cannot be late.
    return;
  }
  const int64_t delay = shownNs - arrivalNs;
  m_arrivalToShown.Add(delay, shownNs);
  if (delay > m_frameIntervalNs.load()) {
    m_late.fetch_add(1);
  }
}

PictureStatistics::Figures PictureStatistics::Read(int64_t nowNs) const {
  Figures figures;
  figures.shownPerSecond = m_shown.PerSecond(nowNs);
  const uint64_t size = m_size.load();
  figures.width = static_cast<int32_t>(size >> 32);
  figures.height = static_cast<int32_t>(size & 0xFFFFFFFFu);
  figures.decode = m_decode.Over(nowNs);
  figures.arrivalToShown = m_arrivalToShown.Over(nowNs);
  figures.late = m_late.load();
  LockGuard guard(m_declaredLock);
  figures.hasDeclared = m_hasDeclared;
  figures.declared = m_declared;
  return figures;
}
