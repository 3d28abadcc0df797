#include "platform/qt/UiThreadGate.h"

#include <QMetaObject>
#include <QThread>

#include <utility>

#include "foundation/Condition.h"
#include "foundation/Lock.h"

// Shared with every queued call, so that a call delivered after the gate itself was destroyed
// still finds it closed.
struct UiThreadGate::State {
  Lock lock;
  Condition changed;
  bool closed GUARDED_BY(lock) = false;
  QThread* uiThread = nullptr;
};

namespace {

// One call waiting for its turn on the UI thread.
struct PendingCall {
  // guarded by the gate's lock
  bool running = false;
  bool done = false;
  intptr_t result = 0;
};

}  // namespace

UiThreadGate::UiThreadGate(QObject* context) : m_state(std::make_shared<State>()), m_context(context) {
  m_state->uiThread = context->thread();
}

UiThreadGate::~UiThreadGate() {
  Close();
}

bool UiThreadGate::OnUiThread() const {
  return QThread::currentThread() == m_state->uiThread;
}

bool UiThreadGate::IsClosed() const {
  LockGuard guard(m_state->lock);
  return m_state->closed;
}

void UiThreadGate::Close() {
  {
    LockGuard guard(m_state->lock);
    m_state->closed = true;
  }
  m_state->changed.NotifyAll();
}

intptr_t UiThreadGate::Call(const std::function<intptr_t()>& work, intptr_t closedResult) {
  if (OnUiThread()) {
    return IsClosed() ? closedResult : work();
  }
  QObject* context = m_context.data();
  if (context == nullptr || IsClosed()) {
    return closedResult;
  }
  auto call = std::make_shared<PendingCall>();
  const std::shared_ptr<State> state = m_state;
  // Runs on the UI thread. A gate found open there means the caller still waits, so work and what
  // it refers to are alive; the caller keeps waiting while work runs, even if work closes the gate.
  const bool queued = QMetaObject::invokeMethod(
      context,
      [state, call, &work] {
        {
          LockGuard guard(state->lock);
          if (state->closed) {
            return;
          }
          call->running = true;
        }
        const intptr_t result = work();
        {
          LockGuard guard(state->lock);
          call->result = result;
          call->done = true;
        }
        state->changed.NotifyAll();
      },
      Qt::QueuedConnection);
  if (!queued) {
    return closedResult;
  }
  LockGuard guard(state->lock);
  while (!(call->done || (state->closed && !call->running))) {
    state->changed.Wait(state->lock);
  }
  return call->done ? call->result : closedResult;
}

bool UiThreadGate::Post(std::function<void()> work) {
  QObject* context = m_context.data();
  if (context == nullptr || IsClosed()) {
    return false;
  }
  const std::shared_ptr<State> state = m_state;
  return QMetaObject::invokeMethod(
      context,
      [state, work = std::move(work)] {
        {
          LockGuard guard(state->lock);
          if (state->closed) {
            return;
          }
        }
        work();
      },
      Qt::QueuedConnection);
}
