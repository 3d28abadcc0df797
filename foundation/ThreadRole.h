// A thread role: "the network thread", "the decoding thread", "the requests, serialised by their
// owner". One thread at a time plays a role. The members that belong to it are marked
// GUARDED_BY(role) and the operations REQUIRES(role), so that clang's -Wthread-safety checks at
// compile time that they are reached only where the role is played, as it checks the locks
// (Lock.h).
//
// A role is not a lock: it never waits. A thread takes it up with a ThreadRoleScope for as long as
// it plays it (a worker thread's body for its whole run, a request for its duration). Where the
// analysis cannot see the scope (a callback that the role's thread makes from code of another
// class), AssertIsCurrent says that the calling thread plays the role. In debug builds both check
// it: taking up a role that another thread plays, putting down one that this thread does not play,
// or asserting one that it does not play, writes the role's name to standard error and aborts.
//
// Any thread may take up, put down and assert a role; the record of its player is atomic.
#pragma once

#include <atomic>
#include <thread>

#include "foundation/ThreadAnnotations.h"

class CAPABILITY("role") ThreadRole {
 public:
  // name: how failures and debuggers name it ("net", "decode", "requests"); a literal.
  explicit ThreadRole(const char* name) : m_name(name) {}
  ThreadRole(const ThreadRole&) = delete;
  ThreadRole& operator=(const ThreadRole&) = delete;

  // The calling thread plays the role (checked in debug builds).
  void AssertIsCurrent() const ASSERT_CAPABILITY(this);
  bool IsCurrent() const { return m_player.load() == std::this_thread::get_id(); }
  const char* Name() const { return m_name; }

 private:
  friend class ThreadRoleScope;
  void TakeUp() ACQUIRE();
  void PutDown() RELEASE();

  const char* const m_name;
  // The thread that plays the role; a default id while none does.
  std::atomic<std::thread::id> m_player{};
};

// Takes up the role on construction and puts it down on destruction, on the same thread.
class SCOPED_CAPABILITY ThreadRoleScope {
 public:
  explicit ThreadRoleScope(ThreadRole& role) ACQUIRE(role) : m_role(role) { m_role.TakeUp(); }
  ~ThreadRoleScope() RELEASE() { m_role.PutDown(); }
  ThreadRoleScope(const ThreadRoleScope&) = delete;
  ThreadRoleScope& operator=(const ThreadRoleScope&) = delete;

 private:
  ThreadRole& m_role;
};
