/*
 * Polls the screen's counter band over a timed run and turns the first sight of each counter into
 * latencies against the send log and the encoder's publish times. The watcher runs beside the
 * sampling and has to be stopped before matching, because its map is read without a lock. Matching
 * then pairs the two records by frame counter and reduces the differences to spreads for the
 * summary.
 */
#include "bench/viewer/GlassToGlass.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "bench/viewer/PlayerProcess.h"

namespace {

constexpr int kGrabPeriodUs = 2000;

}  // namespace

Sampling SampleCounters(XDisplayProbe& probe, const ScreenRect& area, int seconds) {
  Sampling sampling;
  std::vector<bool> seen(agentsim::kCounterModulo, false);
  // The widening comes before the multiplication: 3 s in nanoseconds would already overflow a
  // 32-bit int.
  const int64_t end = MonotonicNs() + int64_t{seconds} * 1000000000;
  int64_t previousMiddle = -1;
  int64_t previousRequest = -1;
  auto next = std::chrono::steady_clock::now();
  while (MonotonicNs() < end) {
    const int64_t request = MonotonicNs();
    const int counter = probe.CounterIn(area);
    const int64_t reply = MonotonicNs();
    const int64_t middle = (request + reply) / 2;
    sampling.grabMs.push_back(Ms(reply - request));
    if (previousRequest >= 0) {
      sampling.periodMs.push_back(Ms(request - previousRequest));
    }
    // A counter that comes round again after kCounterModulo pictures is ignored, so a run yields
    // at most kCounterModulo sights.
    if (counter >= 0 && !seen[static_cast<size_t>(counter)]) {
      seen[static_cast<size_t>(counter)] = true;
      // With grabs at 0 to 1 ms and 2 to 3 ms the middles are 0.5 and 2.5, so the estimate is 1.5
      // ms. The first grab has none before it and falls back on its own middle and request.
      sampling.sights.push_back({counter, previousMiddle >= 0 ? (previousMiddle + middle) / 2 : middle, reply,
                                 previousRequest >= 0 ? previousRequest : request});
    }
    previousMiddle = middle;
    previousRequest = request;
    next += std::chrono::microseconds(kGrabPeriodUs);
    const auto now = std::chrono::steady_clock::now();
    // A grab that overran its slot restarts the schedule from now, so late grabs are not made up
    // in a burst.
    if (next < now) {
      next = now;
    }
    std::this_thread::sleep_until(next);
  }
  return sampling;
}

EncoderWatch::EncoderWatch(const agentsim::Server& server, int channel)
    : m_server(server), m_channel(channel), m_thread([this] { Run(); }) {}

EncoderWatch::~EncoderWatch() {
  Stop();
}

int64_t EncoderWatch::PublishedNs(int64_t counter) const {
  const auto at = m_published.find(counter);
  return at != m_published.end() ? at->second : -1;
}

void EncoderWatch::Stop() {
  m_stop.store(true);
  // Makes a second call harmless: the destructor calls Stop again after an explicit one.
  if (m_thread.joinable()) {
    m_thread.join();
  }
}

void EncoderWatch::Run() {
  pthread_setname_np(pthread_self(), "bench-encoder");
  int64_t last = -1;
  while (!m_stop.load()) {
    const int64_t counter = m_server.CurrentFrame(m_channel);
    if (counter >= 0 && counter != last) {
      // emplace keeps the first time if a counter comes back. A picture replaced between two polls
      // gets no entry, and PublishedNs gives -1 for it.
      m_published.emplace(counter, MonotonicNs());
      last = counter;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
}

Latency Match(const Sampling& sampling, const agentsim::Server& server, agentsim::ClientKind kind,
              const EncoderWatch& encoder) {
  Latency latency;
  std::vector<double> estimate;
  std::vector<double> lower;
  std::vector<double> raw;
  std::vector<double> published;
  std::vector<double> sendAfterPublish;
  int64_t first = -1;
  int64_t last = -1;
  for (const FirstSight& sight : sampling.sights) {
    int64_t full = -1;
    const int64_t sent = server.SendTimeNs(kind, static_cast<uint32_t>(sight.counter), &full);
    if (sent < 0) {
      // Skipped before first and last are touched, so an unmatched sight does not widen the range
      // of pictures.
      ++latency.unmatched;
      continue;
    }
    first = first < 0 ? full : std::min(first, full);
    last = std::max(last, full);
    estimate.push_back(Ms(sight.estimateNs - sent));
    lower.push_back(Ms(sight.previousRequestNs - sent));
    raw.push_back(Ms(sight.replyNs - sent));
    const int64_t publishedNs = encoder.PublishedNs(full);
    if (publishedNs >= 0) {
      published.push_back(Ms(sight.estimateNs - publishedNs));
      sendAfterPublish.push_back(Ms(sent - publishedNs));
    }
  }
  latency.estimate = SpreadOf(estimate);
  latency.lower = SpreadOf(lower);
  latency.raw = SpreadOf(raw);
  latency.published = SpreadOf(published);
  latency.sendAfterPublish = SpreadOf(sendAfterPublish);
  latency.grab = SpreadOf(sampling.grabMs);
  latency.period = SpreadOf(sampling.periodMs);
  // Inclusive range: counters 5 to 14 give 10, including those never seen on screen.
  latency.pictures = first >= 0 ? static_cast<size_t>(last - first + 1) : 0;
  return latency;
}

void Describe(const std::string& who, const Latency& l) {
  Line("  " + who + " shown - sent: " + Describe(l.estimate));
  char text[320];
  std::snprintf(text, sizeof text,
                "    pictures seen %zu of %zu sent%s; the picture came between %.1f and %.1f ms (medians: the grab "
                "before, the grab that saw it)",
                l.estimate.count, l.pictures, l.unmatched > 0 ? " (some without a send time)" : "", l.lower.median,
                l.raw.median);
  Line(text);
  std::snprintf(text, sizeof text, "    grab %.2f ms median (p90 %.2f, max %.2f), one every %.2f ms (p90 %.2f)",
                l.grab.median, l.grab.p90, l.grab.max, l.period.median, l.period.p90);
  Line(text);
  std::snprintf(text, sizeof text,
                "    from the encoder: shown - published median %.1f ms (p90 %.1f); sent - published median %.2f ms "
                "(p90 %.2f, max %.2f)",
                l.published.median, l.published.p90, l.sendAfterPublish.median, l.sendAfterPublish.p90,
                l.sendAfterPublish.max);
  Line(text);
}
