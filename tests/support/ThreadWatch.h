// Watching the other threads of this process from a test: which threads carry a name, and whether
// a thread sleeps in a given kind of system call. A test that must act while a thread waits (a
// Stop while the network thread polls, a Close while a connect is pending, a wake-up while the
// decoding thread waits for a chunk) waits for that with WaitUntil instead of sleeping for a fixed
// time and hoping the thread has got there.
//
// Read from /proc/self/task: the kernel tells the system call a sleeping thread is in. A thread
// that is running, or has woken up and not yet returned, is in none. Any thread may ask.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

enum class BlockingCall {
  kPoll,     // poll, ppoll, select, pselect6, epoll_wait: a wait for a descriptor
  kConnect,  // connect: a connection being made
  kReceive,  // recvfrom, recvmsg: a receive
  kFutex,    // futex: a condition variable, a contended lock, a join
};

// The kernel's id of the calling thread.
pid_t CurrentThreadId();

// The threads of this process whose name (pthread_setname_np) is `name`. A thread takes its name
// when it starts; until then it has its creator's.
std::vector<pid_t> ThreadsNamed(const std::string& name);

// Whether thread `tid` of this process sleeps in a system call of kind `call`. Where the kernel
// does not tell the call, whether the thread sleeps at all.
bool IsBlockedIn(pid_t tid, BlockingCall call);

// Whether some thread of this process named `name` sleeps in a system call of kind `call`.
bool IsThreadBlockedIn(const std::string& name, BlockingCall call);
