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
// Lifetime: made and started by the server's accept thread, which owns it through a shared_ptr;
// channel 0 holds another while it watches. End may be called from any thread, any number of
// times; Join from the server's threads only.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <string>
#include <thread>

#include "foundation/Lock.h"
#include "tools/agent-sim/Session.h"
#include "tools/agent-sim/StreamSubscriber.h"
#include "tools/agent-sim/VideoBacklog.h"

namespace agentsim {

class RawClient : public StreamSubscriber, public std::enable_shared_from_this<RawClient> {
 public:
  // The channel whose stream the raw clients get.
  static constexpr int kChannel = 0;

  // Takes the connected socket (closed by Join).
  RawClient(int id, int fd, std::string peer, const ServerContext& context);
  ~RawClient() override;
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  // Starts the writer thread and watches channel 0. Server threads.
  void Start();
  // Ends the client: logs the reason once, shuts the socket down so the writer wakes, stops
  // watching. Any thread.
  void End(const std::string& reason) EXCLUDES(m_lock);
  // Waits for the writer and closes the socket. Server threads, after Start.
  void Join();
  bool Finished() const { return m_finished.load(); }

  // StreamSubscriber
  Delivery Deliver(int channel, const AccessUnitPtr& unit) override EXCLUDES(m_lock);
  bool Ended() const override EXCLUDES(m_lock);

 private:
  void WriteLoop() EXCLUDES(m_lock);
  bool SendAll(const uint8_t* bytes, size_t n);
  void Log(const std::string& text) const;

  const int m_id;
  const int m_fd;
  const std::string m_peer;
  const ServerContext m_context;

  mutable Lock m_lock;
  std::condition_variable_any m_wake;
  // guarded by m_lock
  std::deque<AccessUnitPtr> m_queue GUARDED_BY(m_lock);
  VideoBacklog m_backlog GUARDED_BY(m_lock);
  bool m_ended GUARDED_BY(m_lock) = false;

  std::atomic<bool> m_finished{false};
  bool m_closed = false;  // server threads only
  std::thread m_writer;
};

}  // namespace agentsim
