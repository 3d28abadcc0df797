// Sockets for the transport tests: a CTCPSocket with a small send buffer (so that a large message
// goes out only in part while the peer does not read), and a CTCPSocket connected to a listener of
// the test on 127.0.0.1 together with the test's end of it. A test that drives the socket plays its
// network thread (ThreadRoleScope on socket.NetworkThread()).
#pragma once

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <memory>
#include <string>

#include "net/CTCPSocket.h"
#include "net/TCPProtocolPool.h"
#include "tests/support/LoopbackPeer.h"

// Every descriptor it makes (the retry's too) gets SO_SNDBUF of the given size.
class SmallSendBufferSocket : public CTCPSocket {
 public:
  SmallSendBufferSocket(std::string host, int32_t port, int sendBufferBytes)
      : CTCPSocket(std::move(host), port), m_sendBufferBytes(sendBufferBytes) {}

  bool Create() override REQUIRES(NetworkThread()) {
    if (!CTCPSocket::Create()) {
      return false;
    }
    const int fd = BeginUse();
    if (fd >= 0) {
      ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &m_sendBufferBytes, sizeof m_sendBufferBytes);
      EndUse();
    }
    return true;
  }

 private:
  const int m_sendBufferBytes;
};

class SmallSendBufferPool : public TCPProtocolPool {
 public:
  SmallSendBufferPool(std::string host, int32_t port, int sendBufferBytes)
      : TCPProtocolPool(false), m_host(std::move(host)), m_port(port), m_sendBufferBytes(sendBufferBytes) {
    SetServer(m_host, m_port);
  }

  std::unique_ptr<CTCPSocket> CreateSocket() override REQUIRES(NetworkThread()) {
    return std::make_unique<SmallSendBufferSocket>(m_host, m_port, m_sendBufferBytes);
  }

 private:
  const std::string m_host;
  const int32_t m_port;
  const int m_sendBufferBytes;
};

struct ConnectedSocket {
  LoopbackListener listener;
  std::unique_ptr<CTCPSocket> owned;
  CTCPSocket& socket;
  LoopbackPeer peer;

  // smallBuffersBytes > 0: that SO_RCVBUF on the test's end and SO_SNDBUF on the socket.
  explicit ConnectedSocket(int smallBuffersBytes = 0)
      : listener(smallBuffersBytes),
        owned(smallBuffersBytes > 0
                  ? std::make_unique<SmallSendBufferSocket>("127.0.0.1", listener.Port(), smallBuffersBytes)
                  : std::make_unique<CTCPSocket>("127.0.0.1", listener.Port())),
        socket(*owned) {
    {
      ThreadRoleScope connecting(socket.NetworkThread());
      EXPECT_TRUE(socket.Connect());
    }
    peer = listener.Accept();
    EXPECT_TRUE(peer.IsOpen());
  }
};
