// The way other threads reach the user-interface thread: a call that runs there while the caller
// waits, or a call queued for later. The shell's message target, message box and video window host
// are built on it.
//
// The gate serves one window. Once the window is gone (Close), every call returns at once without
// running, and a caller still waiting for its call is released: a thread that the UI thread is about
// to wait for (the network thread, the decoding thread) can never hold the UI thread's teardown.
//
//   open --Close (UI thread)--> closed: Call returns closedResult at once, Post returns false
//
// Threads: construct, Close and destroy on the UI thread; Call and Post from any thread. A Call made
// on the UI thread itself runs directly (a queued call that waits for its own thread would wait for
// ever).
#pragma once

#include <QObject>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <memory>

class UiThreadGate {
 public:
  // context is the object whose thread is the UI thread; queued calls are delivered through it and
  // dropped if it is deleted first.
  explicit UiThreadGate(QObject* context);
  // Closes the gate.
  ~UiThreadGate();
  UiThreadGate(const UiThreadGate&) = delete;
  UiThreadGate& operator=(const UiThreadGate&) = delete;

  // Runs work on the UI thread and returns its result once it has run; closedResult without
  // running it when the gate is closed, or becomes closed while the caller waits. work may refer to
  // the caller's stack: it is never run after the caller has returned.
  intptr_t Call(const std::function<intptr_t()>& work, intptr_t closedResult = 0);
  // Queues work for the UI thread and returns at once. False when the gate is closed; queued work
  // that finds the gate closed when its turn comes is dropped.
  bool Post(std::function<void()> work);

  // UI thread: the window is gone. Releases every waiting caller.
  void Close();
  bool IsClosed() const;
  bool OnUiThread() const;

 private:
  struct State;
  std::shared_ptr<State> m_state;
  QPointer<QObject> m_context;
};
