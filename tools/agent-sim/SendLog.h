// When each picture of channel 0 left the server: for every frame counter, the CLOCK_MONOTONIC
// time at which the frame was first handed to the socket of an agent client and of a raw stream
// client (its last byte accepted by the send call). A benchmark that reads the counter band off a
// client's screen subtracts this time from the time it saw the picture.
//
// Only the test picture has a counter band, so only the server of the test picture keeps a log.
// The last kCounterModulo frames are kept for each kind of client, looked up by the band's
// reading; with a file (Open), every record also goes there as one line
//
//   COUNTER MONOTONIC_NS KIND        e.g. "1234 5678901234567 agent"
//
// COUNTER is the frame counter from 0 at the start of channel 0's encoder (the band shows it modulo
// kCounterModulo; it starts again at 0 when the encoder restarts after nobody watched), KIND is
// "agent" or "raw". The lines are gathered in memory and written by a thread of the log's own
// ("sim-sendlog") a few times a second, so the send paths never wait for the file.
//
// Thread-safe: Record and SendTimeNs from any thread; Open and Close from the server's controlling
// thread. The lock is a leaf.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "foundation/Condition.h"
#include "foundation/Lock.h"
#include "tools/agent-sim/AgentSim.h"

namespace agentsim {

class EventLog;

class SendLog {
 public:
  // How often the thread writes the gathered lines to the file.
  static constexpr int kWriteIntervalMs = 200;
  // Lines waiting for the file beyond this many bytes are dropped (and counted in the event log).
  static constexpr size_t kMaxPendingBytes = 4 * 1024 * 1024;

  explicit SendLog(EventLog& log);
  ~SendLog();  // Close()s
  SendLog(const SendLog&) = delete;
  SendLog& operator=(const SendLog&) = delete;

  // The current CLOCK_MONOTONIC time in nanoseconds.
  static int64_t MonotonicNs();

  // Creates (or empties) the file and starts the thread that writes it. False with a message when
  // the file cannot be made.
  bool Open(const std::string& path, std::string* error) EXCLUDES(m_lock);
  // Writes what is gathered, ends the thread and closes the file. Idempotent.
  void Close() EXCLUDES(m_lock);

  // Channel 0's encoder (re)starts: its counters begin again at 0, so what was kept is forgotten.
  void StartRun() EXCLUDES(m_lock);
  // Frame `counter` of channel 0 was handed to a client of `kind` at monotonicNs. Kept (and written)
  // only the first time for each kind.
  void Record(ClientKind kind, int64_t counter, int64_t monotonicNs) EXCLUDES(m_lock);
  // See Server::SendTimeNs.
  int64_t SendTimeNs(ClientKind kind, uint32_t band, int64_t* counter) const EXCLUDES(m_lock);

 private:
  struct Entry {
    int64_t counter = -1;
    int64_t monotonicNs = -1;
  };

  void WriteLoop() EXCLUDES(m_lock);

  EventLog& m_log;

  mutable Lock m_lock;
  Condition m_wake;
  std::vector<Entry> m_entries[2] GUARDED_BY(m_lock);  // by kind, indexed by counter modulo kCounterModulo
  std::string m_pending GUARDED_BY(m_lock);            // lines not yet written
  uint64_t m_droppedLines GUARDED_BY(m_lock) = 0;
  bool m_writing GUARDED_BY(m_lock) = false;  // a file is open and its thread runs
  bool m_stop GUARDED_BY(m_lock) = false;

  // controlling thread (Open, Close) and the writing thread in between
  FILE* m_file = nullptr;
  std::string m_path;
  std::thread m_thread;
};

}  // namespace agentsim
