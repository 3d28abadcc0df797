// What the server's two kinds of client share (Session, an agent client; RawClient, a client of
// the raw stream): the connected socket, owned until the client is joined; the lock of the
// client's queue and its backlog; the end, which comes once, says why, wakes the client's threads
// and stops its watching; and the send of whole runs of bytes. The queue itself, what the threads
// do and when they end are the client's own.
//
// Threads: End and Ended from any thread, any number of times; SendAll on the client's writer
// thread; CloseSocket on the server's threads once the client's threads have returned.
#pragma once

#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "foundation/Condition.h"
#include "foundation/Lock.h"
#include "tools/agent-sim/AgentSim.h"
#include "tools/agent-sim/StreamSubscriber.h"
#include "tools/agent-sim/VideoBacklog.h"

namespace agentsim {

class Channel;
class EventLog;
class SendLog;

// What a client shares with the server; owned by the server and outliving every client.
struct ServerContext {
  const Options* options = nullptr;
  EventLog* log = nullptr;
  std::vector<std::unique_ptr<Channel>>* channels = nullptr;
  // The picture size that the SystemPacket announces (the test picture's or the source file's).
  int width = 0;
  int height = 0;
  // When the access units of channel 0 were sent; null when the pictures show no frame counter
  // (a source file).
  SendLog* sendLog = nullptr;
  // The bytes of the video elements' values (the chunks) handed whole to agent clients' sockets.
  std::atomic<int64_t>* videoBytesSent = nullptr;
};

class ClientConnection : public StreamSubscriber {
 public:
  ~ClientConnection() override;  // closes the socket unless CloseSocket did
  ClientConnection(const ClientConnection&) = delete;
  ClientConnection& operator=(const ClientConnection&) = delete;

  // Ends the client: logs the reason once, shuts the socket down so that its threads wake, stops
  // watching its channel. Any thread.
  void End(const std::string& reason) EXCLUDES(m_lock);
  bool Ended() const override EXCLUDES(m_lock);

 protected:
  // name: the client in the event lines ("session 3"). Takes the connected socket.
  ClientConnection(std::string name, int fd, std::string peer, const ServerContext& context);

  // Called by End, once, under the lock: drops what is queued for the client and returns the
  // channel it watched, or -1. End clears the backlog itself.
  virtual int DropQueuedForEnd() REQUIRES(m_lock) = 0;

  // Sends all n bytes, at most bytesPerSend in one send call, with a millisecond's pause between
  // the calls when pauseBetweenSends; false, once End was called, when a send fails.
  bool SendAll(const uint8_t* bytes, size_t n, size_t bytesPerSend = std::numeric_limits<size_t>::max(),
               bool pauseBetweenSends = false);
  // Closes the socket. Server threads, after the client's threads have returned.
  void CloseSocket();
  // An event line of this client ("session 3: ...").
  void Log(const std::string& text) const;

  const int m_fd;
  const ServerContext m_context;

  mutable Lock m_lock;
  Condition m_wake;
  VideoBacklog m_backlog GUARDED_BY(m_lock);
  bool m_ended GUARDED_BY(m_lock) = false;

 private:
  const std::string m_name;
  const std::string m_peer;
  bool m_closed = false;  // server threads only
};

}  // namespace agentsim
