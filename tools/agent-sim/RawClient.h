// One client of the raw stream: channel 0's access units, start codes and all, one after the other
// on a plain TCP connection, with nothing around them (an Annex B elementary stream), so that any
// player reads it as a file: `ffplay -f h264 tcp://127.0.0.1:PORT`. The stream starts at an IDR
// (with its SPS and PPS) and carries the same pictures as the agent sessions of channel 0.
//
// One writer thread sends what the channel hands over. Its queue is bounded as a session's is
// (VideoBacklog): a client that reads too slowly loses whole access units and resumes at the next
// IDR, so the channel and the other clients never wait for it. What the client sends is never
// read; it ends when a send fails (the client went away) or the server stops.
//
// The socket, the end and the send are those of every client of the server (ClientConnection).
//
// Lifetime: made and started by the server's accept thread, which owns it through a shared_ptr;
// channel 0 holds another while it watches. End may be called from any thread, any number of
// times; Join from the server's threads only.
#pragma once

#include <atomic>
#include <deque>
#include <memory>
#include <string>
#include <thread>

#include "foundation/Lock.h"
#include "tools/agent-sim/ClientConnection.h"
#include "tools/agent-sim/StreamSubscriber.h"

namespace agentsim {

class RawClient : public ClientConnection, public std::enable_shared_from_this<RawClient> {
 public:
  // The channel whose stream the raw clients get.
  static constexpr int kChannel = 0;

  // Takes the connected socket (closed by Join).
  RawClient(int id, int fd, std::string peer, const ServerContext& context);

  // Starts the writer thread and watches kChannel. Server threads.
  void Start();
  // Waits for the writer and closes the socket. Server threads, after Start.
  void Join();
  bool Finished() const { return m_finished.load(); }

  // StreamSubscriber
  Delivery Deliver(int channel, const AccessUnitPtr& unit) override EXCLUDES(m_lock);

 private:
  void WriteLoop() EXCLUDES(m_lock);
  // ClientConnection: kChannel is watched until the end.
  int DropQueuedForEnd() override REQUIRES(m_lock);

  std::deque<AccessUnitPtr> m_queue GUARDED_BY(m_lock);

  std::atomic<bool> m_finished{false};
  std::thread m_writer;
};

}  // namespace agentsim
