// SIGINT and SIGTERM end the viewer through its normal teardown: the handler only writes the
// signal's number into a pipe, and the UI thread, woken by the pipe, calls the handler given here.
//
// Construct and destroy on the UI thread, once per process; the signal handlers are installed by
// the constructor and put back to the default by the destructor.
#pragma once

#include <QObject>

#include <functional>

class QSocketNotifier;

class SignalBridge final : public QObject {
 public:
  // onSignal runs on the UI thread with the signal's number.
  explicit SignalBridge(std::function<void(int signal)> onSignal);
  ~SignalBridge() override;

  bool Installed() const { return m_notifier != nullptr; }
  // The last signal that arrived, 0 when none.
  int LastSignal() const { return m_lastSignal; }

 private:
  void OnReadable();

  std::function<void(int)> m_onSignal;
  QSocketNotifier* m_notifier = nullptr;
  int m_lastSignal = 0;
};
