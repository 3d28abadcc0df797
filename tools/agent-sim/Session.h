// One client connection of the agent server.
//
// Two threads serve it. The reader thread reassembles the client's packets (length word, body),
// walks them and acts on logins, channel requests and PTZ commands. The writer thread sends what
// is queued for the client: answers, stream descriptions and the access units that the watched
// channel hands over, turned into VideoStart and VideoNext elements by a VideoPacketizer.
//
// The queue between them is bounded, so a channel never waits for a slow client: when more than
// Options::sendQueueUnits access units (or VideoBacklog::kMaxQueuedBytes) wait, every queued access
// unit is dropped and the stream resumes at the next IDR, which the channel is asked for
// (VideoBacklog). Whole access units are lost, never parts of one, so what reaches the client still
// decodes.
//
// The writer records in the send log (SendLog.h) when each access unit of channel 0 was handed to
// the socket whole: when the send of the packet holding its last byte returned.
//
//   reader: connected --login accepted--> streaming channel C --channel request--> streaming C2
//              |            \--login on a channel out of range--> logged in, no stream
//              +--- protocol error, close by the client, send failure, Stop: ended
//
// The socket, the end and the send of whole byte runs are those of every client of the server
// (ClientConnection); the faults that change the answer to a login are LoginFaults.
//
// Lifetime: made and started by the server's accept thread, which owns it through a shared_ptr;
// the channel it watches holds another shared_ptr while it watches. End may be called from any
// thread, any number of times; Join from the server's threads only, once both threads are asked
// to end.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "foundation/Lock.h"
#include "tools/agent-sim/AccessUnit.h"
#include "tools/agent-sim/AgentSim.h"
#include "tools/agent-sim/ClientConnection.h"
#include "tools/agent-sim/LoginFaults.h"
#include "tools/agent-sim/VideoPacketizer.h"

namespace agentsim {

class Session : public ClientConnection, public std::enable_shared_from_this<Session> {
 public:
  // A packet that has begun must be complete within this time.
  static constexpr int kPacketTimeoutMs = 10000;

  // Takes the connected socket (closed by Join).
  Session(int id, int fd, std::string peer, const ServerContext& context);

  // Starts the reader and the writer thread. Server threads.
  void Start();
  // Waits for both threads and closes the socket. Server threads, after Start.
  void Join();
  // True once both threads have returned.
  bool Finished() const { return m_finishedThreads.load() == 2; }
  int Id() const { return m_id; }

  // StreamSubscriber: queues an access unit of the channel the session streams.
  Delivery Deliver(int channel, const AccessUnitPtr& unit) override EXCLUDES(m_lock);

 private:
  class RequestHandler;

  struct OutItem {
    enum class Kind {
      kPacket,       // elements for one packet, built with the next sequence number
      kRaw,          // bytes sent as they are (faults)
      kStreamStart,  // the next access unit begins a stream (VideoStart)
      kVideo,        // an access unit
    };
    Kind kind = Kind::kPacket;
    ElementList elements;
    std::vector<uint8_t> raw;
    AccessUnitPtr unit;
    int channel = -1;  // kVideo: the channel the unit came from
  };
  // An access unit of channel 0 given to the packetizer, not yet sent whole.
  struct Unsent {
    uint64_t unitNumber = 0;  // VideoPacketizer::UnitsAdded() after it was added
    int64_t counter = 0;
  };

  // reader thread
  void ReadLoop();
  bool ReadFull(uint8_t* destination, size_t n, bool packetBegun, std::string* reason);
  bool HandlePacket(const uint8_t* bytes, size_t n, std::string* reason);
  // The session's last line: the packets it received, how many were not well-formed (framed
  // outside the limits, cut short, an element of a wrong length, one running past its packet, or
  // one a client never sends) and its last PTZ command.
  std::string Summary() const;
  // Answers a login: the LoginResponse, the ServerInfo and the stream of the channel, with the
  // faults of the options injected at their points of the answer.
  void OnLogin(const std::string& user, const std::string& password, int channel);
  bool IsAccount(const std::string& user, const std::string& password) const;
  // Carries out what a fault does at one point of the answer; false when it does nothing there.
  bool InjectFault(LoginFaults::Action action);
  void OnChannelRequest(int source, int destination);
  void OnPtz(int channel, int command);
  // Stops the current stream and, when channel is in range, starts that channel's stream after the
  // items in `before`.
  void SwitchStream(int channel, std::vector<OutItem> before) EXCLUDES(m_lock);
  void Queue(OutItem item) EXCLUDES(m_lock);
  void QueuePacket(ElementList elements) EXCLUDES(m_lock);
  void QueueRaw(std::vector<uint8_t> bytes) EXCLUDES(m_lock);
  void DropQueuedVideo() REQUIRES(m_lock);
  // ClientConnection: the stream stops with the end.
  int DropQueuedForEnd() override REQUIRES(m_lock);

  // writer thread
  void WriteLoop();
  bool SendPacket(const ElementList& elements);
  // Counts the video bytes of the packet just sent, and records in the send log the units it
  // completed.
  void NoteSent(const ElementList& elements);
  // Sends all n bytes (one packet, or the raw bytes of a fault); false once the session ended.
  bool SendBytes(const uint8_t* bytes, size_t n);

  const int m_id;

  std::deque<OutItem> m_queue GUARDED_BY(m_lock);
  int m_streamChannel GUARDED_BY(m_lock) = -1;  // the channel whose units are queued, or -1

  // reader thread only
  const LoginFaults m_faults;
  bool m_loggedIn = false;
  bool m_silent = false;  // a fault said to send nothing more
  std::string m_user;
  int m_packetsReceived = 0;
  int m_malformedPackets = 0;
  int m_lastPtzChannel = -1;  // -1: no PTZ command after the login yet
  int m_lastPtzCommand = 0;

  // writer thread only
  VideoPacketizer m_packetizer;
  std::deque<Unsent> m_unsent;
  // The stream start's first access unit (its number among the packetizer's units) until it has
  // been sent; 0 when none waits. kWaitingForUnit: the stream has started, its first unit is not
  // yet added.
  static constexpr uint64_t kWaitingForUnit = UINT64_MAX;
  uint64_t m_streamStartUnit = 0;
  uint32_t m_sequence = 1;
  int m_packetsSent = 0;

  std::atomic<int> m_finishedThreads{0};
  std::thread m_reader;
  std::thread m_writer;
};

}  // namespace agentsim
