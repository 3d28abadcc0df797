#include "foundation/StepTrace.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace step_trace {
namespace {

// The file, opened once; -1 when tracing is off. The descriptor stays open for the process's life.
int TraceDescriptor() {
  static const int descriptor = [] {
    const char* path = std::getenv("CORVINA_STEP_TRACE");
    if (path == nullptr || *path == '\0') {
      return -1;
    }
    return ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  }();
  return descriptor;
}

}  // namespace

bool Enabled() {
  return TraceDescriptor() >= 0;
}

void Mark(const char* step, long long tag) {
  const int descriptor = TraceDescriptor();
  if (descriptor < 0) {
    return;
  }
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const long long ns = static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
  char line[96];
  const int length = std::snprintf(line, sizeof line, "%s %lld %lld\n", step, ns, tag);
  if (length > 0 && static_cast<size_t>(length) < sizeof line) {
    // A short write loses a line of a benchmark's trace; nothing else depends on it.
    (void)!::write(descriptor, line, static_cast<size_t>(length));
  }
}

}  // namespace step_trace
