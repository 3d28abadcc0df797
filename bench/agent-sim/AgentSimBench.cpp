// The CPU that agent-sim spends per channel (encoding, once per channel) and per client (packing
// and sending the shared access units), at 352x288 and 1280x720, with 1, 10 and 50 clients spread
// over the four channels.
//
// The server runs in this process; its threads are told apart from the clients' by name (the
// server's all start with "sim-"), and each thread's CPU time is read from
// /proc/self/task/<tid>/schedstat before and after the measured interval. Reported counters:
//   encode_cpu_pct      CPU of the channel threads, in percent of one core
//   fanout_cpu_pct      CPU of the session threads (reading, packing, sending)
//   per_channel_pct     encode_cpu_pct / channels watched
//   per_client_pct      fanout_cpu_pct / clients
//   kbit_per_s_client   what each client received
//   streams_ok          clients whose stream decoded with no error and no counter gap that did not
//                       start at an IDR (only with AGENTSIM_BENCH_DECODE=1)
//
// Environment: AGENTSIM_BENCH_SECONDS (default 3) sets the measured time; AGENTSIM_BENCH_DECODE=1
// makes every client decode and check its stream. The load run of 50 clients on 4 channels for
// 30 seconds, each stream decoded:
//   AGENTSIM_BENCH_SECONDS=30 AGENTSIM_BENCH_DECODE=1 build/bench/agent_sim_bench
//       --benchmark_filter='BM_Serve/width:352/height:288/clients:50'
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/tools/SimClient.h"
#include "tests/tools/StreamDecoder.h"
#include "tools/agent-sim/AgentSim.h"
#include "wire/WireMessages.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kChannels = 4;

int EnvInt(const char* name, int fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? std::atoi(value) : fallback;
}

struct ThreadTimes {
  // CPU nanoseconds of each thread of this process, by thread id, with its name.
  std::map<std::string, std::pair<std::string, long long>> byTid;
};

ThreadTimes ReadThreadTimes() {
  ThreadTimes times;
  DIR* dir = opendir("/proc/self/task");
  if (dir == nullptr) {
    return times;
  }
  while (dirent* entry = readdir(dir)) {
    const std::string tid = entry->d_name;
    if (tid == "." || tid == "..") {
      continue;
    }
    std::ifstream comm("/proc/self/task/" + tid + "/comm");
    std::ifstream sched("/proc/self/task/" + tid + "/schedstat");
    std::string name;
    long long ns = 0;
    if (std::getline(comm, name) && (sched >> ns)) {
      times.byTid[tid] = {name, ns};
    }
  }
  closedir(dir);
  return times;
}

// CPU nanoseconds spent between two readings by the threads whose name starts with prefix.
long long CpuBetween(const ThreadTimes& before, const ThreadTimes& after, const std::string& prefix) {
  long long total = 0;
  for (const auto& [tid, entry] : after.byTid) {
    if (entry.first.rfind(prefix, 0) != 0) {
      continue;
    }
    const auto old = before.byTid.find(tid);
    total += entry.second - (old != before.byTid.end() ? old->second.second : 0);
  }
  return total;
}

struct ClientResult {
  long long bytes = 0;
  bool ok = true;
};

// One client: logs in on its channel and reads until told to stop; with decode, decodes and
// checks the counter band of every picture.
void RunClient(uint16_t port, int channel, bool decode, const std::atomic<bool>& stop, ClientResult* result) {
  pthread_setname_np(pthread_self(), "bench-client");
  SimClient client;
  if (!client.Connect(port) || !client.Login("bench", "bench", static_cast<uint8_t>(channel))) {
    result->ok = false;
    return;
  }
  StreamDecoder decoder;
  std::vector<bool> idr;
  SimClient::Packet packet;
  while (!stop.load()) {
    if (!client.ReadPacket(&packet, 5000)) {
      result->ok = false;
      return;
    }
    result->bytes += static_cast<long long>(packet.bytes.size());
    if (!decode) {
      continue;
    }
    for (const SimClient::Element& e : packet.elements) {
      if (e.type == wire::kVideoStart || e.type == wire::kVideoNext) {
        idr.push_back(HoldsIdrSlice(e.value.data(), e.value.size()));
        decoder.Feed(e.value.data(), e.value.size());
      }
    }
  }
  if (!decode) {
    return;
  }
  decoder.Flush();
  const std::vector<int>& counters = decoder.Counters();
  result->ok = decoder.Errors() == 0 && !counters.empty() && counters.size() == idr.size();
  for (size_t i = 0; result->ok && i < counters.size(); ++i) {
    result->ok = counters[i] >= 0 &&
                 (i == 0 || idr[i] || counters[i] == (counters[i - 1] + 1) % int{agentsim::kCounterModulo});
  }
}

void BM_Serve(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0));
  const int height = static_cast<int>(state.range(1));
  const int clients = static_cast<int>(state.range(2));
  const int seconds = EnvInt("AGENTSIM_BENCH_SECONDS", 3);
  const bool decode = EnvInt("AGENTSIM_BENCH_DECODE", 0) != 0;
  const int channels = std::min(clients, kChannels);

  agentsim::Options options;
  options.users = {{"bench", "bench"}};
  options.width = width;
  options.height = height;
  options.bitrateKbps = width >= 1280 ? 2048 : 512;
  options.logToStandardError = false;

  for (auto _ : state) {
    agentsim::Server server(options);
    std::string error;
    if (!server.Start(&error)) {
      state.SkipWithError(error.c_str());
      return;
    }
    std::atomic<bool> stop{false};
    std::vector<ClientResult> results(static_cast<size_t>(clients));
    std::vector<std::thread> threads;
    for (int i = 0; i < clients; ++i) {
      threads.emplace_back(RunClient, server.Port(), i % kChannels, decode, std::cref(stop),
                           &results[static_cast<size_t>(i)]);
    }
    // Let every client log in and every encoder warm up.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    long long bytesBefore = 0;
    for (const ClientResult& r : results) {
      bytesBefore += r.bytes;
    }
    const ThreadTimes before = ReadThreadTimes();
    const auto start = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const ThreadTimes after = ReadThreadTimes();
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    long long bytesAfter = 0;
    for (const ClientResult& r : results) {
      bytesAfter += r.bytes;
    }
    stop.store(true);
    for (std::thread& t : threads) {
      t.join();
    }
    server.Stop();
    state.SetIterationTime(wall);

    const double encodePct = 100.0 * CpuBetween(before, after, "sim-chan") / 1e9 / wall;
    const double fanoutPct = 100.0 *
                             (CpuBetween(before, after, "sim-read") + CpuBetween(before, after, "sim-write") +
                              CpuBetween(before, after, "sim-accept")) /
                             1e9 / wall;
    int ok = 0;
    for (const ClientResult& r : results) {
      ok += r.ok ? 1 : 0;
    }
    state.counters["clients"] = clients;
    state.counters["channels"] = channels;
    state.counters["encode_cpu_pct"] = encodePct;
    state.counters["fanout_cpu_pct"] = fanoutPct;
    state.counters["per_channel_pct"] = encodePct / channels;
    state.counters["per_client_pct"] = fanoutPct / clients;
    state.counters["kbit_per_s_client"] = static_cast<double>(bytesAfter - bytesBefore) * 8.0 / 1000.0 / wall / clients;
    if (decode) {
      state.counters["streams_ok"] = ok;
    } else if (ok != clients) {
      state.SkipWithError("a client lost its connection");
    }
  }
}

BENCHMARK(BM_Serve)
    ->ArgNames({"width", "height", "clients"})
    ->Args({352, 288, 1})
    ->Args({352, 288, 10})
    ->Args({352, 288, 50})
    ->Args({1280, 720, 1})
    ->Args({1280, 720, 10})
    ->Args({1280, 720, 50})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
