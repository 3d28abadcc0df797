/*
 * Each logger holds one file descriptor to which Printf appends stamped lines, while LogLine
 * builds short texts in a buffer its caller supplies. Printf formats into a shared member buffer,
 * writes stamp and message, then checks the file's size. Log only passes its text to the observer,
 * if one is set. One lock covers the descriptor, the buffer and both callbacks.
 */
#include "foundation/Logger.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>

#include "foundation/ProgramDirectory.h"

namespace {

std::tm LocalNow() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local;
}

void WriteAll(int fd, const char* bytes, size_t n) {
  // A failed or short write is ignored, as the log is best effort.
  if (fd >= 0 && n > 0) {
    ssize_t written = ::write(fd, bytes, n);
    (void)written;
  }
}

}  // namespace

Logger& Logger::Instance() {
  // A function-local static is made exactly once, whichever thread comes first, and destroyed at
  // process exit.
  static Logger logger(ProgramDirectory());
  return logger;
}

Logger::Logger(const std::string& directory) : m_path(directory + "/log.txt") {
  LockGuard guard(m_lock);
  m_clock = LocalNow;
  Open(false);
}

Logger::~Logger() {
  LockGuard guard(m_lock);
  if (m_fd >= 0) {
    ::close(m_fd);
    m_fd = -1;
  }
}

// A failed open leaves m_fd at -1, and the next Printf calls this again after its skipped write.
void Logger::Open(bool truncate) {
  if (m_fd >= 0) {
    ::close(m_fd);
  }
  const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (truncate ? O_TRUNC : 0);
  m_fd = ::open(m_path.c_str(), flags, 0644);
}

void Logger::Log(int32_t level, const char* text) {
  LockGuard guard(m_lock);
  if (m_observer) {
    // The lock is held here and is not recursive, so an observer must not call back into this
    // logger.
    m_observer(level, text);
  }
}

void Logger::Printf(const char* format, ...) {
  LockGuard guard(m_lock);

  // Room is kept for the CR LF, so an over-long message is cut rather than overrun.
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(m_format, sizeof m_format - 2, format, args);
  va_end(args);
  if (n < 0) {
    n = 0;
  }
  // vsnprintf returns the length it wanted, not what it stored. Of the 1024 bytes the text gets
  // 1021, leaving indexes 1021 to 1023 for CR, LF and the terminator.
  if (n > static_cast<int>(sizeof m_format) - 3) {
    n = static_cast<int>(sizeof m_format) - 3;
  }
  m_format[n++] = '\r';
  m_format[n++] = '\n';
  m_format[n] = '\0';

  char stamp[100] = {};
  const std::tm now = m_clock();
  std::snprintf(stamp, sizeof stamp, "%d:%d:%d-%d:%d:%d", now.tm_year + 1900, now.tm_mon + 1, now.tm_mday, now.tm_hour,
                now.tm_min, now.tm_sec);

  if (m_fd >= 0) {
    ::lseek(m_fd, 0, SEEK_END);
  }
  WriteAll(m_fd, stamp, std::strlen(stamp));
  WriteAll(m_fd, m_format, static_cast<size_t>(n));

  struct stat info {};
  // The line that pushes the file past the limit is discarded with the rest.
  if (m_fd < 0 || ::fstat(m_fd, &info) != 0 || info.st_size > kMaxFileBytes) {
    Open(true);
  }
}

void Logger::SetDiagnosticObserver(DiagnosticObserver observer) {
  LockGuard guard(m_lock);
  m_observer = std::move(observer);
}

void Logger::SetClock(std::function<std::tm()> clock) {
  LockGuard guard(m_lock);
  // An empty function restores LocalNow, so Printf has a clock to call.
  m_clock = clock ? std::move(clock) : LocalNow;
}

LogLine::LogLine(char* buffer, int32_t capacity) : m_buffer(buffer), m_capacity(capacity) {
  std::memset(m_buffer, 0, static_cast<size_t>(m_capacity));
}

LogLine& LogLine::Append(const char* text) {
  if (text == nullptr) {
    return *this;
  }
  int64_t n = static_cast<int64_t>(std::strlen(text));
  // With capacity 256 and 190 characters in place, room is 2, so a ten-character text adds only
  // two.
  const int64_t room = static_cast<int64_t>(m_capacity) - m_length - kReserveBytes;
  if (n > room) {
    n = room;
  }
  if (n <= 0) {
    return *this;
  }
  std::memcpy(m_buffer + m_length, text, static_cast<size_t>(n));
  m_length += static_cast<int32_t>(n);
  return *this;
}

LogLine& LogLine::Append(int32_t number) {
  char scratch[80];
  std::snprintf(scratch, sizeof scratch, "%d", number);
  return Append(scratch);
}

LogLine& LogLine::Append(uint32_t number) {
  char scratch[80];
  std::snprintf(scratch, sizeof scratch, "%u", number);
  return Append(scratch);
}
