/*
 * Writes a line of text to stdout, or to a writer set in its place, through one process-wide
 * object whose lock is held for the whole write, so lines from different threads do not mix.
 */
#include "platform/DebugConsole.h"

#include <cstdio>
#include <utility>

#include "foundation/Lock.h"

namespace {

struct Console {
  Lock lock;
  bool replaced GUARDED_BY(lock) = false;
  std::function<void(std::string_view)> writer GUARDED_BY(lock);
};

Console& TheConsole() {
  static Console console;
  return console;
}

}  // namespace

void WriteDebugConsoleLine(std::string_view text) {
  Console& console = TheConsole();
  LockGuard guard(console.lock);
  if (console.replaced) {
    // Replaced with an empty writer, the console drops the line instead of falling back to stdout.
    if (console.writer) {
      console.writer(text);
    }
    return;
  }
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

void SetDebugConsoleWriter(std::function<void(std::string_view line)> writer) {
  Console& console = TheConsole();
  LockGuard guard(console.lock);
  console.replaced = true;
  console.writer = std::move(writer);
}

void ResetDebugConsoleWriter() {
  Console& console = TheConsole();
  LockGuard guard(console.lock);
  console.replaced = false;
  console.writer = nullptr;
}
