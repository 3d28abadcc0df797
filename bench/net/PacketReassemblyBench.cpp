// Packets reassembled per second (and MB/s) by TCPProtocolPool from a loopback socket pair, at 1 KB
// and 64 KB packets, beside a plain receive loop over the same pair that reads whatever a receive
// call of up to 256 KB brings and only counts it (its packets are bytes / packet size). The
// ratio of the two throughputs is printed at the end: what the framing (two receive calls per
// packet, reading no further than the packet in hand, one copy out) costs against raw reading.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "foundation/ByteBuffer.h"
#include "foundation/ThreadRole.h"
#include "net/CTCPSocket.h"
#include "net/TCPProtocolPool.h"

namespace {

using Clock = std::chrono::steady_clock;

// One loopback connection: the client end is a CTCPSocket that the benchmarks read from; a writer
// thread sends an endless stream of equal packets into the server end.
class StreamPair {
 public:
  explicit StreamPair(int32_t bodyBytes) : m_packetBytes(bodyBytes + 4) {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 1) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      std::fprintf(stderr, "no loopback listener\n");
      std::abort();
    }
    m_socket = std::make_unique<CTCPSocket>("127.0.0.1", ntohs(address.sin_port));
    ThreadRoleScope connecting(m_socket->NetworkThread());
    if (!m_socket->Connect()) {
      std::fprintf(stderr, "no loopback connection\n");
      std::abort();
    }
    m_writerFd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    ::close(listener);

    // Many packets per write, so that the writer is never the bottleneck.
    std::string packet(static_cast<size_t>(m_packetBytes), '\0');
    const uint32_t word = htonl(static_cast<uint32_t>(bodyBytes));
    std::memcpy(packet.data(), &word, 4);
    for (int32_t i = 4; i < m_packetBytes; ++i) {
      packet[static_cast<size_t>(i)] = static_cast<char>(i);
    }
    while (m_chunk.size() < 256 * 1024) {
      m_chunk += packet;
    }
    m_writer = std::thread([this] { Write(); });
  }

  ~StreamPair() {
    m_stop.store(true);
    ::shutdown(m_writerFd, SHUT_RDWR);
    m_socket->Close();
    m_writer.join();
    ::close(m_writerFd);
  }

  CTCPSocket& Socket() { return *m_socket; }
  int32_t PacketBytes() const { return m_packetBytes; }

 private:
  void Write() {
    while (!m_stop.load()) {
      size_t sent = 0;
      while (sent < m_chunk.size()) {
        const ssize_t n = ::send(m_writerFd, m_chunk.data() + sent, m_chunk.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) {
          return;
        }
        sent += static_cast<size_t>(n);
      }
    }
  }

  const int32_t m_packetBytes;
  std::unique_ptr<CTCPSocket> m_socket;
  int m_writerFd = -1;
  std::string m_chunk;
  std::atomic<bool> m_stop{false};
  std::thread m_writer;
};

// One pair per packet size, shared by both benchmarks of that size. Both read whole packets, so
// the stream stays aligned between them.
StreamPair& PairFor(int32_t bodyBytes) {
  static std::map<int32_t, std::unique_ptr<StreamPair>> pairs;
  std::unique_ptr<StreamPair>& pair = pairs[bodyBytes];
  if (!pair) {
    pair = std::make_unique<StreamPair>(bodyBytes);
  }
  return *pair;
}

// Throughput in bytes per second of the last run of each benchmark, for the ratio.
std::map<std::string, double>& Throughputs() {
  static std::map<std::string, double> throughputs;
  return throughputs;
}

void Record(benchmark::State& state, const std::string& key, int64_t packets, int64_t bytes, Clock::duration spent) {
  state.SetItemsProcessed(packets);
  state.SetBytesProcessed(bytes);
  const double seconds = std::chrono::duration<double>(spent).count();
  if (seconds > 0) {
    Throughputs()[key] = static_cast<double>(bytes) / seconds;
  }
}

// One iteration: one whole packet through the pool, taken out as the network thread does.
void BM_PoolReassembly(benchmark::State& state) {
  const auto bodyBytes = static_cast<int32_t>(state.range(0));
  StreamPair& pair = PairFor(bodyBytes);
  TCPProtocolPool pool(false);
  // The benchmark's thread plays the network thread for its run.
  ThreadRoleScope network(pool.NetworkThread());
  ThreadRoleScope socketThread(pair.Socket().NetworkThread());
  ByteBuffer packet;
  int64_t bytes = 0;
  const Clock::time_point start = Clock::now();
  for (auto _ : state) {
    bool complete = false;
    while (!complete) {
      if (pool.OnRecvData(pair.Socket(), &complete) < 1) {
        state.SkipWithError("receive failed");
        return;
      }
    }
    pool.TakePacket(packet);
    benchmark::DoNotOptimize(packet.Data());
    bytes += packet.Length();
  }
  Record(state, "pool/" + std::to_string(bodyBytes), static_cast<int64_t>(state.iterations()), bytes,
         Clock::now() - start);
}

// One iteration: one plain receive call into a large buffer, whatever it brings.
void BM_PlainRecv(benchmark::State& state) {
  const auto bodyBytes = static_cast<int32_t>(state.range(0));
  StreamPair& pair = PairFor(bodyBytes);
  std::vector<uint8_t> buffer(256 * 1024);
  ThreadRoleScope socketThread(pair.Socket().NetworkThread());
  int64_t bytes = 0;
  const Clock::time_point start = Clock::now();
  for (auto _ : state) {
    const int n = pair.Socket().RecvData(buffer.data(), static_cast<int32_t>(buffer.size()));
    if (n < 1) {
      state.SkipWithError("receive failed");
      return;
    }
    bytes += n;
  }
  const Clock::duration spent = Clock::now() - start;
  // Leave the stream on a packet boundary for the next benchmark.
  int64_t owed = (pair.PacketBytes() - bytes % pair.PacketBytes()) % pair.PacketBytes();
  while (owed > 0) {
    const int n = pair.Socket().RecvData(buffer.data(), static_cast<int32_t>(owed));
    if (n < 1) {
      break;
    }
    owed -= n;
  }
  Record(state, "recv/" + std::to_string(bodyBytes), bytes / pair.PacketBytes(), bytes, spent);
}

constexpr int64_t kSmallBody = 1024 - 4;
constexpr int64_t kLargeBody = 64 * 1024 - 4;

BENCHMARK(BM_PlainRecv)->Arg(kSmallBody)->Arg(kLargeBody)->UseRealTime();
BENCHMARK(BM_PoolReassembly)->Arg(kSmallBody)->Arg(kLargeBody)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  std::printf("\nReassembly throughput against the plain receive loop (same socket pair):\n");
  for (const int64_t body : {kSmallBody, kLargeBody}) {
    const std::string size = std::to_string(body);
    const auto pool = Throughputs().find("pool/" + size);
    const auto recv = Throughputs().find("recv/" + size);
    if (pool == Throughputs().end() || recv == Throughputs().end() || recv->second <= 0) {
      continue;
    }
    std::printf("  %6lld-byte packets: pool %8.1f MB/s, recv %8.1f MB/s, ratio %.2f\n",
                static_cast<long long>(body + 4), pool->second / 1e6, recv->second / 1e6, pool->second / recv->second);
  }
  return 0;
}
