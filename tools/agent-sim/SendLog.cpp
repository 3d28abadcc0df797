/*
 * Keeps, for each kind of client, the time at which a frame was first sent, in tables with one
 * slot per counter modulo kCounterModulo, and can mirror the records to a text file. Record fills
 * a slot and appends a line to m_pending under m_lock; WriteLoop swaps that string out and writes
 * it with the lock released. Open and Close bracket the writing thread, while the tables answer
 * SendTimeNs with or without a file.
 */
#include "tools/agent-sim/SendLog.h"

#include <pthread.h>
#include <time.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "tools/agent-sim/EventLog.h"

namespace agentsim {

namespace {

size_t KindIndex(ClientKind kind) {
  return kind == ClientKind::kRaw ? 1 : 0;
}

const char* KindName(ClientKind kind) {
  return kind == ClientKind::kRaw ? "raw" : "agent";
}

}  // namespace

SendLog::SendLog(EventLog& log) : m_log(log) {
  LockGuard guard(m_lock);
  for (std::vector<Entry>& entries : m_entries) {
    entries.resize(kCounterModulo);
  }
}

SendLog::~SendLog() {
  Close();
}

int64_t SendLog::MonotonicNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

bool SendLog::Open(const std::string& path, std::string* error) {
  Close();
  m_file = std::fopen(path.c_str(), "w");
  if (m_file == nullptr) {
    *error = "cannot write the send log " + path + ": " + std::strerror(errno);
    return false;
  }
  m_path = path;
  {
    LockGuard guard(m_lock);
    m_pending.clear();
    m_droppedLines = 0;
    m_stop = false;
    m_writing = true;
  }
  m_thread = std::thread([this] {
    pthread_setname_np(pthread_self(), "sim-sendlog");
    WriteLoop();
  });
  return true;
}

void SendLog::Close() {
  {
    LockGuard guard(m_lock);
    m_stop = true;
  }
  m_wake.NotifyAll();
  if (m_thread.joinable()) {
    m_thread.join();
  }
  // The thread is joined before this point because WriteLoop uses m_file without a lock.
  if (m_file != nullptr) {
    std::fclose(m_file);
    m_file = nullptr;
  }
  LockGuard guard(m_lock);
  m_writing = false;
}

void SendLog::StartRun() {
  LockGuard guard(m_lock);
  for (std::vector<Entry>& entries : m_entries) {
    std::fill(entries.begin(), entries.end(), Entry());
  }
}

void SendLog::Record(ClientKind kind, int64_t counter, int64_t monotonicNs) {
  if (counter < 0) {
    return;
  }
  LockGuard guard(m_lock);
  // Counters that lie kCounterModulo apart share a slot, so a newer frame replaces the older one.
  Entry& entry = m_entries[KindIndex(kind)][static_cast<size_t>(counter % kCounterModulo)];
  if (entry.counter == counter) {
    return;  // handed to another client of this kind before
  }
  entry.counter = counter;
  entry.monotonicNs = monotonicNs;
  // The slot is filled before this test, so lookups work when no file is open.
  if (!m_writing) {
    return;
  }
  if (m_pending.size() >= kMaxPendingBytes) {
    ++m_droppedLines;
    return;
  }
  m_pending += std::to_string(counter);
  m_pending += ' ';
  m_pending += std::to_string(monotonicNs);
  m_pending += ' ';
  m_pending += KindName(kind);
  m_pending += '\n';
}

int64_t SendLog::SendTimeNs(ClientKind kind, uint32_t band, int64_t* counter) const {
  LockGuard guard(m_lock);
  // A slot not filled since StartRun yields -1 for both the time and the counter.
  const Entry& entry = m_entries[KindIndex(kind)][band % kCounterModulo];
  if (counter != nullptr) {
    *counter = entry.counter;
  }
  return entry.monotonicNs;
}

void SendLog::WriteLoop() {
  // Once set it stays set: later lines are still swapped out and discarded, so m_pending does not
  // grow for a file that cannot be written.
  bool failed = false;
  std::string lines;
  while (true) {
    uint64_t dropped = 0;
    bool stop = false;
    {
      LockGuard guard(m_lock);
      // With m_stop already set, the notification has passed and waiting would only delay Close.
      // The final pass still takes and writes the gathered lines before it returns.
      if (!m_stop) {
        m_wake.WaitUntil(m_lock, Condition::Clock::now() + std::chrono::milliseconds(kWriteIntervalMs));
      }
      stop = m_stop;
      lines.swap(m_pending);
      dropped = m_droppedLines;
      m_droppedLines = 0;
    }
    if (dropped > 0) {
      m_log.Add("send log: " + std::to_string(dropped) + " lines dropped, the file falls behind");
    }
    if (!failed && !lines.empty()) {
      const bool written = std::fwrite(lines.data(), 1, lines.size(), m_file) == lines.size() &&
                           std::fflush(m_file) == 0;
      if (!written) {
        failed = true;
        m_log.Add("send log: cannot write " + m_path + ": " + std::strerror(errno) + "; no more lines go there");
      }
    }
    lines.clear();
    if (stop) {
      return;
    }
  }
}

}  // namespace agentsim
