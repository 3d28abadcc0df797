#include "app/SignalBridge.h"

#include <QSocketNotifier>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace {

// Written by the handler, read by the UI thread; one pair for the process.
int s_pipe[2] = {-1, -1};

void OnSignal(int signal) {
  const int saved = errno;
  const unsigned char number = static_cast<unsigned char>(signal);
  // Nothing to do when the pipe is full: a signal is already waiting to be handled.
  [[maybe_unused]] const ssize_t written = ::write(s_pipe[1], &number, 1);
  errno = saved;
}

void SetHandler(int signal, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(signal, &action, nullptr);
}

}  // namespace

SignalBridge::SignalBridge(std::function<void(int)> onSignal) : m_onSignal(std::move(onSignal)) {
  if (s_pipe[0] < 0 && ::pipe2(s_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    return;
  }
  m_notifier = new QSocketNotifier(s_pipe[0], QSocketNotifier::Read, this);
  connect(m_notifier, &QSocketNotifier::activated, this, [this] { OnReadable(); });
  SetHandler(SIGINT, &OnSignal);
  SetHandler(SIGTERM, &OnSignal);
}

SignalBridge::~SignalBridge() {
  SetHandler(SIGINT, SIG_DFL);
  SetHandler(SIGTERM, SIG_DFL);
}

void SignalBridge::OnReadable() {
  unsigned char numbers[16];
  const ssize_t n = ::read(s_pipe[0], numbers, sizeof numbers);
  if (n <= 0) {
    return;
  }
  m_lastSignal = numbers[n - 1];
  if (m_onSignal) {
    m_onSignal(m_lastSignal);
  }
}
