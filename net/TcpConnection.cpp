#include "net/TcpConnection.h"

#include <algorithm>
#include <chrono>

#include "foundation/Logger.h"
#include "foundation/StepTrace.h"

TcpConnection::TcpConnection(ConnectionSink& sink, TCPProtocolPool& pool, NetworkManager& networkManager,
                             int32_t connectionKind, bool bringUpEnabled, int32_t idleLimitSeconds)
    : WorkerThread("net"),
      m_sink(sink),
      m_pool(pool),
      m_networkManager(networkManager),
      m_connectionKind(connectionKind),
      m_bringUpEnabled(bringUpEnabled),
      m_idleLimitSeconds(idleLimitSeconds) {}

TcpConnection::~TcpConnection() {
  Stop();
  LockGuard guard(m_lock);
  m_socket.reset();
}

bool TcpConnection::EnsureLink() {
  if (m_bringUpEnabled && !BringUp()) {
    return false;
  }
  LockGuard guard(m_lock);
  if (m_stopping) {
    return false;
  }
  if (IsAlive()) {
    return true;
  }
  return Start();
}

bool TcpConnection::BringUp() {
  m_sink.OnStatus(ConnectionStatus::kBringUpBegins);
  // No window of this system handles the bring-up's notifications; none is given.
  const bool available = m_networkManager.EstablishAndWait(m_connectionKind, nullptr);
  m_sink.OnStatus(available ? ConnectionStatus::kNetworkAvailable : ConnectionStatus::kBringUpFailed);
  return available;
}

void TcpConnection::Send(const ByteBuffer& message) {
  m_pool.Enqueue(message);
}

void TcpConnection::Stop() {
  {
    LockGuard guard(m_lock);
    // No thread starts from now on, and a run that has not made its socket yet will not connect.
    m_stopping = true;
    // A connected run closes its socket itself once the queue has gone out (DataProcess).
    if (m_socket && !m_connected) {
      m_socket->Close();
    }
  }
  SetThreadEnd();
  // A wait that wants no room to send would otherwise last until the server's next bytes.
  m_pool.Wake();
  WaitForExit(kInfinite);
  LockGuard guard(m_lock);
  m_stopping = false;
}

uint32_t TcpConnection::Run() {
  ThreadRoleScope network(m_pool.NetworkThread());
  CTCPSocket* socket = nullptr;
  {
    // Stop closes the socket under the same lock, so it closes either the old object before it
    // is destroyed here or the new one; a new one made after Stop began is closed at once.
    LockGuard guard(m_lock);
    if (m_socket) {
      m_socket->Close();
      m_socket.reset();
    }
    m_connected = false;
    m_socket = m_pool.CreateSocket();
    if (m_stopping) {
      m_socket->Close();
    }
    socket = m_socket.get();
  }
  m_pool.StartConnection();
  ThreadRoleScope socketThread(socket->NetworkThread());

  m_sink.OnStatus(ConnectionStatus::kConnecting);
  if (socket->Connect()) {
    {
      // Stop closed the socket already when it came before this; after it, it leaves the close to
      // DataProcess.
      LockGuard guard(m_lock);
      m_connected = true;
    }
    step_trace::Mark("tcp_connected");
    m_sink.OnStatus(ConnectionStatus::kConnected);
    DataProcess(*socket);
    LockGuard guard(m_lock);
    m_connected = false;
  } else {
    const ConnectFailure reason = socket->LastConnectFailure();
    m_sink.OnConnectFailed(reason == ConnectFailure::kNone ? ConnectFailure::kOther : reason);
    m_sink.OnStatus(ConnectionStatus::kConnectFailed);
  }
  return 0;
}

uint32_t TcpConnection::DataProcess(CTCPSocket& socket) {
  using Clock = std::chrono::steady_clock;
  const auto idleLimit = std::chrono::seconds(m_idleLimitSeconds);
  // The idle limit runs from the last traffic: readable data, or room to send while something waits
  // to be sent. A wake-up for a queued message is no traffic and does not restart it, or a server
  // that neither reads nor sends would keep the connection for as long as requests keep coming.
  Clock::time_point idleDeadline = Clock::now() + idleLimit;
  // Set when the end flag is first seen with something still to send: the close waits that long.
  Clock::time_point closeDeadline = Clock::time_point::max();
  bool sendShutDown = false;
  while (true) {
    // Also while a message is sent only in part: its rest goes out before anything else.
    // Nothing goes out after the end of the stream; what is queued later waits for another run.
    const bool wantWrite = !sendShutDown && (!m_pool.IsSendQueueEmpty() || m_pool.IsSendPending());
    const bool ending = m_bThreadEnd.load();
    if (ending) {
      const Clock::time_point now = Clock::now();
      if (closeDeadline == Clock::time_point::max()) {
        closeDeadline = now + std::chrono::milliseconds(kCloseSendLimitMs);
      }
      if (now >= closeDeadline) {
        if (wantWrite) {
          LogDiagnostic(1, "TcpConnection::DataProcess close with messages unsent: ", m_pool.QueuedCount());
        }
        // The wait below fails on the closed socket, and the run ends as it does on any close.
        socket.Close();
      } else if (!wantWrite && !sendShutDown) {
        // Everything has gone out. A close now, with the server's bytes unread, would reset the
        // connection, and a reset makes the server drop what it has not read yet: the end of the
        // stream follows the last message instead, and the socket closes at the server's close.
        socket.ShutdownSend();
        sendShutDown = true;
      }
    }
    const Clock::time_point until =
        std::min(m_idleLimitSeconds > 0 ? idleDeadline : Clock::time_point::max(), closeDeadline);
    const int ready = socket.InspectSocketUntil(wantWrite, until, m_pool.WakeDescriptor());
    if (ready == 0 && ending) {
      continue;  // the close's limit has passed: the next turn closes
    }
    if (ready == 0) {
      LogDiagnostic(1, "TcpConnection::DataProcess Timeout close Socket");
      socket.Close();
      m_sink.OnStatus(ConnectionStatus::kIdleTimeout);
      break;
    }
    if (ready < 0) {
      LogDiagnostic(0, "TcpConnection::DataProcess InspectSocket Error ");
      m_sink.OnStatus(ConnectionStatus::kConnectionEnded);
      socket.Close();
      break;
    }
    if (socket.IsWoken()) {
      // A message was queued; the next turn's want-write sees it.
      m_pool.ClearWake();
    }
    if (socket.IsReadable() || socket.IsWritable()) {
      idleDeadline = Clock::now() + idleLimit;
    }
    if (socket.IsWritable() && m_pool.OnSendData(socket) < 1) {
      LogDiagnostic(0, "TcpConnection::DataProcess Send Data Error ");
      socket.Close();
      m_sink.OnStatus(ConnectionStatus::kConnectionEnded);
      break;
    }
    if (socket.IsReadable()) {
      bool complete = false;
      const int32_t received = m_pool.OnRecvData(socket, &complete);
      if (received < 1 && sendShutDown) {
        socket.Close();  // the server's close after the end of the stream: the next wait fails
        continue;
      }
      if (received < 1) {
        LogDiagnostic(0, " TcpConnection Network Thread RecvData Error ! ");
        socket.Close();
        m_sink.OnStatus(ConnectionStatus::kConnectionEnded);
        break;
      }
      // While the run ends the owner is done with the server's packets: they are dropped.
      if (complete && !ending) {
        ByteBuffer packet;
        m_pool.TakePacket(packet);
        m_sink.OnPacket(packet);
      }
    }
  }
  m_sink.OnStatus(ConnectionStatus::kConnectionEnded);
  LogDiagnostic(0, " TcpConnection Network Thread Exit ! ",
                "m_bThreadEnd:", static_cast<int32_t>(m_bThreadEnd.load() ? 1 : 0));
  return 1;
}
