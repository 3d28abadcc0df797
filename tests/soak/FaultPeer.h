// The soak's hand-written peer: a relay between the viewer and agent-sim on 127.0.0.1 that breaks
// the server's packets at the byte level, where agent-sim itself cannot: a packet cut short (the
// stream going on after it, or a close, or a reset right there), a length word past the framing's
// limit, a length word that is a few bytes off, elements of types nobody defined slipped into the
// packets (well-formed: the viewer must skip them), and a close after N packets. It also writes the
// server's bytes to the viewer in patterns of its own: each packet in one write, cut into pieces
// (length words too), several packets gathered into one write, or small packets a byte a write.
//
// The viewer's packets go to agent-sim whole and unchanged, so that agent-sim judges every one of
// them; when the relay ends a connection, a packet of the viewer's that has begun is dropped whole,
// never cut. When the viewer goes away while the relay writes to it, its packets that had come
// meanwhile still go on to agent-sim before the relay closes its side.
//
// Every connection draws its numbers from a stream of its own (SoakRandom::Fork of the plan's seed
// and the connection's number), so the same seed breaks the same packet of the same connection.
//
// Threads: Start and Stop on the run's thread; one accept thread; one thread per connection that
// owns both of its sockets. Connections() from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "foundation/Lock.h"
#include "tests/soak/SoakPlan.h"
#include "tests/support/LoopbackPeer.h"

class SoakRandom;

// What the relay writes for one packet of the server's, and what it does to the connection after.
struct PeerStep {
  enum class Then { kGoOn, kClose, kReset };
  std::string bytes;
  Then then = Then::kGoOn;
  std::string note;  // what was done to the packet; empty when it went as it came
};

// The byte-level fault of one connection: turns the server's packets (length word included, one at
// a time, in order) into what the viewer gets. Pure, so that its cases are checked on their own.
class PacketBreaker {
 public:
  // hit: whether this connection is broken at all; the packet and the bytes where it is broken,
  // and the other numbers, come from random.
  PacketBreaker(const PeerPlan& plan, bool hit, SoakRandom& random);
  PeerStep Next(const std::string& packet);
  // The packet index at which the fault hits (-1: never; every packet may be hit for kUnknownElements).
  int HitPacket() const { return m_hitPacket; }

 private:
  PeerStep Break(const std::string& packet);
  std::string WithUnknownElement(const std::string& packet);

  const PeerFault m_fault;
  SoakRandom& m_random;
  int m_hitPacket = -1;
  int m_unknownPercent = 0;
  int m_packets = 0;
};

class FaultPeer {
 public:
  struct Connection {
    int number = 0;             // 0 for the first
    uint16_t upstreamPort = 0;  // the local port of its connection to agent-sim (agent-sim's "connection from")
    bool hit = false;           // the fault broke something on it (or, for the close, closed it)
    std::vector<std::string> notes;
  };

  FaultPeer(PeerPlan plan, uint64_t seed, uint16_t serverPort);
  ~FaultPeer();  // Stop()s
  FaultPeer(const FaultPeer&) = delete;
  FaultPeer& operator=(const FaultPeer&) = delete;

  // Listens on a free port and accepts; false when no port could be had.
  bool Start();
  uint16_t Port() const { return m_listener.Port(); }
  // Ends every connection and the accept thread, and waits for them.
  void Stop();

  std::vector<Connection> Connections() const EXCLUDES(m_lock);

 private:
  void AcceptLoop();
  void Relay(int number, LoopbackPeer viewer);
  // Writes bytes to the viewer in the plan's write pattern; false when the viewer is gone.
  bool WriteToViewer(LoopbackPeer& viewer, const std::string& bytes, SoakRandom& random);
  void Note(int number, const std::string& text, bool hit) EXCLUDES(m_lock);

  const PeerPlan m_plan;
  const uint64_t m_seed;
  const uint16_t m_serverPort;
  LoopbackListener m_listener;
  std::atomic<bool> m_stop{false};
  std::thread m_acceptThread;

  mutable Lock m_lock;
  std::vector<Connection> m_connections GUARDED_BY(m_lock);
  std::vector<std::thread> m_relays GUARDED_BY(m_lock);
  std::vector<int> m_liveDescriptors GUARDED_BY(m_lock);  // shut down by Stop
};
