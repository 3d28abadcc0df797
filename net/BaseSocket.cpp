/*
 * Keeps a descriptor, a count of running calls and a closed flag under one lock, which is released
 * while a call blocks so that Close can get in. BeginUse raises the count and EndUse lowers it.
 * After Close, whichever side finds the count at zero closes the descriptor.
 */
#include "net/BaseSocket.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>

BaseSocket::~BaseSocket() {
  LockGuard guard(m_lock);
  assert(m_users == 0);
  if (m_fd >= 0) {
    ::close(m_fd);
    m_fd = -1;
  }
}

void BaseSocket::Close() {
  LockGuard guard(m_lock);
  // Set even without a descriptor, so that a later Adopt refuses.
  m_closed = true;
  if (m_fd < 0) {
    return;
  }
  if (m_users > 0) {
    // A call is blocked on the descriptor or about to be: wake it, and let its EndUse close.
    ::shutdown(m_fd, SHUT_RDWR);
    return;
  }
  ::close(m_fd);
  m_fd = -1;
}

void BaseSocket::ShutdownSend() {
  LockGuard guard(m_lock);
  if (m_fd >= 0 && !m_closed) {
    ::shutdown(m_fd, SHUT_WR);
  }
}

bool BaseSocket::HasDescriptor() const {
  LockGuard guard(m_lock);
  return m_fd >= 0 && !m_closed;
}

bool BaseSocket::IsClosed() const {
  LockGuard guard(m_lock);
  return m_closed;
}

int BaseSocket::BeginUse() {
  LockGuard guard(m_lock);
  if (m_closed || m_fd < 0) {
    errno = EBADF;
    return -1;
  }
  ++m_users;
  return m_fd;
}

bool BaseSocket::EndUse() {
  // Locking may change errno, which callers read after this returns.
  const int savedErrno = errno;
  LockGuard guard(m_lock);
  assert(m_users > 0);
  --m_users;
  if (!m_closed) {
    errno = savedErrno;
    return true;
  }
  // With two calls running, the first EndUse leaves 1 and the second closes.
  if (m_users == 0 && m_fd >= 0) {
    ::close(m_fd);
    m_fd = -1;
  }
  errno = EBADF;
  return false;
}

bool BaseSocket::Adopt(int fd) {
  LockGuard guard(m_lock);
  assert(m_fd < 0);
  // A refused fd is closed here, so the caller must not close it again.
  if (m_closed || m_fd >= 0) {
    ::close(fd);
    errno = EBADF;
    return false;
  }
  m_fd = fd;
  return true;
}

void BaseSocket::Discard() {
  LockGuard guard(m_lock);
  assert(m_users == 0);
  if (m_fd >= 0 && m_users == 0) {
    ::close(m_fd);
    m_fd = -1;
  }
}
