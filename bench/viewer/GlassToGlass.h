// Glass to glass, as the viewer's benchmarks measure it: the screen's counter band grabbed every
// 2 ms, the first sight of each counter matched with agent-sim's send time of that picture
// (Server::SendTimeNs, channel 0 only) and, as a check of the send times from the server's side,
// with the moment channel 0's encoder published it. Used by the single picture's benchmark and by
// the grid's (one tile among the others). Everything here runs on the benchmark's own thread except
// EncoderWatch's watcher.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "bench/viewer/BenchSupport.h"
#include "bench/viewer/XDisplayProbe.h"
#include "tools/agent-sim/AgentSim.h"

// The first sight of each counter on screen. A grab's capture falls between its request and its
// reply; a picture appeared between the previous grab's capture and this one's, so its moment is
// estimated as the midpoint of the two grabs' middles (off by at most half a grab period plus half
// a grab either way).
struct FirstSight {
  int counter = 0;
  int64_t estimateNs = 0;
  int64_t replyNs = 0;            // the reply of the grab that first showed it
  int64_t previousRequestNs = 0;  // the request of the grab before, which did not show it yet
};

struct Sampling {
  std::vector<FirstSight> sights;
  std::vector<double> grabMs;    // request to reply of each grab
  std::vector<double> periodMs;  // from one grab's request to the next
};

// Grabs the band of `area` every 2 ms for `seconds`.
Sampling SampleCounters(XDisplayProbe& probe, const ScreenRect& area, int seconds);

// When the channel's encoder published each picture (Server::CurrentFrame moves on before the
// picture is handed to the sessions), polled every 100 microseconds on a thread of its own: a
// check of the send log from the server's side, as a send time is taken only once the send call
// has returned, and the receiving player may run before that.
class EncoderWatch {
 public:
  EncoderWatch(const agentsim::Server& server, int channel);
  ~EncoderWatch();
  EncoderWatch(const EncoderWatch&) = delete;
  EncoderWatch& operator=(const EncoderWatch&) = delete;

  // The time the picture of that frame counter was published; -1 when it was not seen.
  int64_t PublishedNs(int64_t counter) const;
  // Stops watching and waits for the watcher to end; PublishedNs is called after this only.
  void Stop();

 private:
  void Run();

  const agentsim::Server& m_server;
  const int m_channel;
  std::atomic<bool> m_stop{false};
  // the watcher's until Stop() has joined it, then the benchmark thread's
  std::map<int64_t, int64_t> m_published;
  std::thread m_thread;
};

struct Latency {
  Spread estimate;          // shown (estimated) - sent
  Spread lower;             // the previous grab's request - sent: the picture was not there yet
  Spread raw;               // first grab's reply - sent: what a plain poll would take
  Spread published;         // shown (estimated) - published by the encoder
  Spread sendAfterPublish;  // sent - published
  Spread grab;              // one grab, request to reply
  Spread period;            // grab to grab
  size_t pictures = 0;      // counters the run covered (first to last seen)
  size_t unmatched = 0;
};

// The first sights matched with the send times of one kind of client and the encoder's times.
Latency Match(const Sampling& sampling, const agentsim::Server& server, agentsim::ClientKind kind,
              const EncoderWatch& encoder);

// The summary's lines for one player's latency.
void Describe(const std::string& who, const Latency& l);
