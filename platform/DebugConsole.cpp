#include "platform/DebugConsole.h"

#include <cstdio>
#include <mutex>
#include <utility>

namespace {

struct Console {
  std::mutex mutex;
  bool replaced = false;
  std::function<void(std::string_view)> writer;
};

Console& TheConsole() {
  static Console console;
  return console;
}

}  // namespace

void WriteDebugConsoleLine(std::string_view text) {
  Console& console = TheConsole();
  std::lock_guard<std::mutex> guard(console.mutex);
  if (console.replaced) {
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
  std::lock_guard<std::mutex> guard(console.mutex);
  console.replaced = true;
  console.writer = std::move(writer);
}

void ResetDebugConsoleWriter() {
  Console& console = TheConsole();
  std::lock_guard<std::mutex> guard(console.mutex);
  console.replaced = false;
  console.writer = nullptr;
}
