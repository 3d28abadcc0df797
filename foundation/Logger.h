// The process-wide log and the line builder of leveled diagnostics.
//
// Two ways in:
//  - Log(level, text): leveled diagnostics, composed by a LogLine at the call site and dropped here.
//    Nothing reaches log.txt; a test may watch them through SetDiagnosticObserver.
//  - Printf(format, ...): a time-stamped line appended to log.txt in the program directory. Used
//    only by the socket's send-error paths, so the file holds nothing but send failures.
//
// Every entry point may be called from any thread; each runs under the logger's lock.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>

#include "foundation/Lock.h"

class Logger {
 public:
  static constexpr int kFormatBufferBytes = 1024;
  static constexpr int64_t kMaxFileBytes = 102400;

  // The logger of the process, writing <program directory>/log.txt; made on the first call, from
  // whichever thread comes first, and destroyed at process exit. One per process: there is one
  // log.txt beside the program, whatever number of sessions writes to it.
  static Logger& Instance();

  // A logger of its own over <directory>/log.txt, for tests. Opens (or creates) the file at once.
  explicit Logger(const std::string& directory);
  ~Logger();
  Logger(const Logger&) = delete;
  Logger& operator=(const Logger&) = delete;

  // Takes the lock, leaves it, writes nothing.
  void Log(int32_t level, const char* text) EXCLUDES(m_lock);

  // Formats the message, appends CR LF, and appends the stamp "%d:%d:%d-%d:%d:%d" (local year,
  // month, day, hour, minute, second, unpadded) directly followed by the message to log.txt. A file
  // that then passes 102400 bytes, or whose size cannot be read, is started anew, empty.
  void Printf(const char* format, ...) EXCLUDES(m_lock) __attribute__((format(printf, 2, 3)));

  // Test seams. The observer sees every leveled diagnostic, under the lock. The clock replaces the
  // local date and time of the stamp.
  using DiagnosticObserver = std::function<void(int32_t level, const char* text)>;
  void SetDiagnosticObserver(DiagnosticObserver observer) EXCLUDES(m_lock);
  void SetClock(std::function<std::tm()> clock) EXCLUDES(m_lock);

  const std::string& FilePath() const { return m_path; }

 private:
  void Open(bool truncate) REQUIRES(m_lock);

  const std::string m_path;
  Lock m_lock;
  int m_fd GUARDED_BY(m_lock) = -1;
  char m_format[kFormatBufferBytes] GUARDED_BY(m_lock) = {};
  DiagnosticObserver m_observer GUARDED_BY(m_lock);
  std::function<std::tm()> m_clock GUARDED_BY(m_lock);
};

// Builds one diagnostic line in a caller's buffer. The last 64 bytes of the buffer always stay
// free: a 256-byte line holds at most 192 characters, and the rest of a longer text is dropped.
// The buffer is zero-filled at construction, so the text is always terminated.
class LogLine {
 public:
  static constexpr int32_t kReserveBytes = 64;

  LogLine(char* buffer, int32_t capacity);

  LogLine& Append(const char* text);
  LogLine& Append(const std::string& text) { return Append(text.c_str()); }
  LogLine& Append(int32_t number);
  LogLine& Append(uint32_t number);

  const char* Text() const { return m_buffer; }
  int32_t Length() const { return m_length; }

 private:
  char* m_buffer;
  int32_t m_capacity;
  int32_t m_length = 0;
};

// Composes text pieces into a 256-byte LogLine and hands it to Logger::Log at the given level.
// LogDiagnostic(1, "CTCPSocket::Connect Fail : ", host, " Port : ", port);
template <typename... Pieces>
void LogDiagnostic(int32_t level, const Pieces&... pieces) {
  char buffer[256];
  LogLine line(buffer, sizeof buffer);
  (line.Append(pieces), ...);
  Logger::Instance().Log(level, line.Text());
}
