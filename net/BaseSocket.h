// The owner of one socket descriptor, and the rules by which two threads share it.
//
// The network thread makes every call on the descriptor; a requesting thread may Close it at any
// moment to stop the network thread. On Linux closing a descriptor does not wake a thread blocked
// in poll or recv on it, and closing it while another thread is about to use it could let that
// thread act on an unrelated descriptor that reused the number. So:
//
//  - every call on the descriptor is bracketed by BeginUse/EndUse;
//  - Close shuts the descriptor down (shutdown(fd, SHUT_RDWR) wakes blocked calls at once) and
//    closes it when no call is using it, or else leaves the close to the EndUse of the last user;
//  - each descriptor is closed exactly once, and after Close every later call fails.
//
//   no descriptor --Adopt--> open --Close--> closed (for good: Adopt refuses, BeginUse fails)
//        ^                    |
//        +---- Discard -------+   (the owner's own retry: the object stays usable)
#pragma once

#include "foundation/Lock.h"

class BaseSocket {
 public:
  BaseSocket() = default;
  // Closes the descriptor if one is open. No call may be using it any more.
  virtual ~BaseSocket();
  BaseSocket(const BaseSocket&) = delete;
  BaseSocket& operator=(const BaseSocket&) = delete;

  // Opens the descriptor. Network thread.
  virtual bool Create() = 0;

  // Wakes every call blocked on the descriptor, closes it once no call uses it, and ends the
  // object's use: later calls fail with EBADF. Any thread, any number of times.
  void Close() EXCLUDES(m_lock);
  // Ends the sending direction (shutdown(fd, SHUT_WR)): the peer reads what was sent, then the end
  // of the stream; receiving goes on. Nothing when no descriptor is open. Any thread.
  void ShutdownSend() EXCLUDES(m_lock);

  // Whether a descriptor is open (Close not yet called, or the descriptor adopted since). Any thread.
  bool HasDescriptor() const EXCLUDES(m_lock);
  bool IsClosed() const EXCLUDES(m_lock);

 protected:
  // Starts a call on the descriptor: returns it, or -1 (errno EBADF) when there is none or Close
  // came first. Every BeginUse that returned a descriptor is matched by one EndUse.
  int BeginUse() EXCLUDES(m_lock);
  // Ends a call. Returns false when Close came while the call ran: its result no longer counts and
  // the caller reports an error (errno is then EBADF).
  bool EndUse() EXCLUDES(m_lock);
  // Stores a freshly opened descriptor. After Close the descriptor is closed at once and false
  // returned.
  bool Adopt(int fd) EXCLUDES(m_lock);
  // Closes the current descriptor without ending the object (the owner opens another). Only
  // while no call uses it, on the thread that makes the calls.
  void Discard() EXCLUDES(m_lock);

 private:
  mutable Lock m_lock;
  int m_fd GUARDED_BY(m_lock) = -1;
  int m_users GUARDED_BY(m_lock) = 0;
  bool m_closed GUARDED_BY(m_lock) = false;
};
