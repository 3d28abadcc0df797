/*
 * Brings the server up, takes connections in and tears everything down in a fixed order. Start
 * fills m_context, which each session and raw client receives, and builds the channels before the
 * accept thread begins, so that thread finds both complete. The accept thread polls the wake
 * descriptor and the listening sockets, starts a connection object for what it admits and joins
 * those that have finished. The lists of connections are shared under m_sessionsLock, and joining
 * happens outside it. Stop wakes and joins the accept thread first, so the lists can no longer
 * grow while it ends what is in them.
 */
#include "tools/agent-sim/ServerImpl.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "tools/agent-sim/Channel.h"
#include "tools/agent-sim/CommandLine.h"
#include "tools/agent-sim/TestPicture.h"

namespace agentsim {

namespace {

constexpr int kListenBacklog = 64;
constexpr int kSendBufferBytes = 64 * 1024;
// After accept failed for want of descriptors or memory, the accept thread waits this long before
// it tries again.
constexpr int kAcceptRetryMs = 100;
// The accept thread looks for ended sessions at least this often.
constexpr int kCollectIntervalMs = 200;

std::string AddressText(const sockaddr_in& address) {
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
  return std::string(text) + ":" + std::to_string(ntohs(address.sin_port));
}

}  // namespace

// m_log reads m_options, not the parameter, which has been moved from by then. This relies on
// m_options being declared before m_log in the class.
ServerImpl::ServerImpl(Options options) : m_options(std::move(options)), m_log(m_options.logToStandardError) {}

ServerImpl::~ServerImpl() {
  Stop();
}

// On failure each step closes the descriptors that earlier steps opened, because Stop does nothing
// until m_running is set. A null error is allowed: the messages then go to a local string.
bool ServerImpl::Start(std::string* error) {
  std::string ignored;
  std::string& message = error != nullptr ? *error : ignored;
  if (m_running) {
    message = "the server is running already";
    return false;
  }
  if (!CheckOptions(m_options, &message)) {
    return false;
  }
  m_context = ServerContext();
  m_context.options = &m_options;
  m_context.log = &m_log;
  // Points at the vector itself, which is still empty here and is filled before the accept thread
  // starts.
  m_context.channels = &m_channels;
  m_context.width = m_options.width;
  m_context.height = m_options.height;
  m_videoBytesSent.store(0);
  m_context.videoBytesSent = &m_videoBytesSent;
  // -1 stands for no stream start sent yet; NoteSent in a session stores the time.
  m_streamStartSentNs.store(-1);
  m_context.streamStartSentNs = &m_streamStartSentNs;
  const bool fromFile = !m_options.sourceFile.empty();
  if (fromFile) {
    if (!m_file.Load(m_options.sourceFile, &message)) {
      return false;
    }
    // The picture size of the file replaces the one in the options, so clients are told the size
    // they will decode.
    m_context.width = m_file.Width();
    m_context.height = m_file.Height();
  } else {
    // Set for the test picture alone. The sessions check the pointer before they track frames for
    // it.
    m_context.sendLog = &m_sendLog;
  }

  uint16_t port = 0;
  // If the requested port is 0, the kernel picks a free one; Listen reports the port really bound,
  // and that is what Port() returns.
  m_listenFd = Listen(m_options.port, &port, &message);
  if (m_listenFd < 0) {
    return false;
  }
  uint16_t rawPort = 0;
  // A negative raw port means no raw stream; 0 still asks for one.
  if (m_options.rawPort >= 0) {
    m_rawListenFd = Listen(static_cast<uint16_t>(m_options.rawPort), &rawPort, &message);
    if (m_rawListenFd < 0) {
      message = "raw stream: " + message;
      CloseListening();
      return false;
    }
  }
  // Starts at 0 and so is not readable until Stop writes to it.
  m_wakeFd = ::eventfd(0, EFD_CLOEXEC);
  if (m_wakeFd < 0) {
    message = std::string("cannot make an eventfd: ") + std::strerror(errno);
    CloseListening();
    return false;
  }
  // The last step that can fail. Nothing after it returns false, so no failure path has to end the
  // log's thread.
  if (!m_options.sendLogFile.empty() && !m_sendLog.Open(m_options.sendLogFile, &message)) {
    CloseListening();
    ::close(m_wakeFd);
    m_wakeFd = -1;
    return false;
  }
  m_port.store(port);
  m_rawPort.store(rawPort);

  // Channel 0 alone gets the send log: with three channels, 1 and 2 get a null pointer, and with a
  // file source all three do.
  for (int c = 0; c < m_options.channels; ++c) {
    m_channels.push_back(std::make_unique<Channel>(c, m_options, fromFile ? &m_file : nullptr, m_log,
                                                   c == 0 ? m_context.sendLog : nullptr));
  }
  const std::string warning = ListenAddressWarning(m_options.listenAddress);
  if (!warning.empty()) {
    m_log.Add(warning);
    if (!m_options.logToStandardError) {
      // --quiet silences the events, never this warning.
      std::fprintf(stderr, "agent-sim: %s\n", warning.c_str());
    }
  }
  m_running = true;
  m_log.Add("listening on " + m_options.listenAddress + ":" + std::to_string(port));
  if (m_rawListenFd >= 0) {
    m_log.Add("raw stream on " + m_options.listenAddress + ":" + std::to_string(rawPort));
  }
  // Started last because the connections it makes reach m_channels and m_context without a lock.
  m_acceptThread = std::thread([this] {
    pthread_setname_np(pthread_self(), "sim-accept");
    AcceptLoop();
  });
  return true;
}

int ServerImpl::Listen(uint16_t port, uint16_t* bound, std::string* message) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  if (inet_pton(AF_INET, m_options.listenAddress.c_str(), &address.sin_addr) != 1) {
    *message = "not an IPv4 address: " + m_options.listenAddress;
    return -1;
  }
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    *message = std::string("cannot make a socket: ") + std::strerror(errno);
    return -1;
  }
  // Lets a restarted server bind its port while connections of the former run are still in
  // TIME_WAIT.
  const int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  // The message is put together before the descriptor is closed, as close may change errno.
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd, kListenBacklog) != 0) {
    *message = "cannot listen on " + m_options.listenAddress + ":" + std::to_string(port) + ": " + std::strerror(errno);
    ::close(fd);
    return -1;
  }
  sockaddr_in got{};
  socklen_t gotLength = sizeof got;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&got), &gotLength);
  *bound = ntohs(got.sin_port);
  return fd;
}

// Sets each descriptor back to -1, so a second call does nothing. While the accept thread runs it
// must not be called, since that thread polls these descriptors.
void ServerImpl::CloseListening() {
  for (int* fd : {&m_listenFd, &m_rawListenFd}) {
    if (*fd >= 0) {
      ::close(*fd);
      *fd = -1;
    }
  }
}

void ServerImpl::Stop() {
  if (!m_running) {
    return;
  }
  // An eventfd takes an 8-byte number. Nobody reads it back, so the descriptor stays readable and
  // both waits on it, in AcceptLoop and in AcceptOne, notice the stop.
  const uint64_t wake = 1;
  [[maybe_unused]] const ssize_t written = ::write(m_wakeFd, &wake, sizeof wake);
  m_acceptThread.join();
  CloseListening();
  ::close(m_wakeFd);
  m_wakeFd = -1;

  // No connection is added any more: end them all, then wait for their threads.
  std::vector<std::shared_ptr<Session>> sessions;
  std::vector<std::shared_ptr<RawClient>> rawClients;
  {
    // Copies, so that End runs without m_sessionsLock held. The lists keep their entries for
    // CollectEnded(true) below, which joins them.
    LockGuard guard(m_sessionsLock);
    sessions = m_sessions;
    rawClients = m_rawClients;
  }
  for (const auto& session : sessions) {
    session->End("server stopping");
  }
  for (const auto& client : rawClients) {
    client->End("server stopping");
  }
  CollectEnded(true);
  // After the sessions are joined, so no further camera command can arrive, and before the
  // channels that hold the camera state are cleared.
  LogCameras();
  // The sessions used these channels through m_context, so the channels may go only once every
  // session thread is joined.
  for (const auto& channel : m_channels) {
    channel->Stop();
  }
  m_channels.clear();
  m_sendLog.Close();
  // The channels were given a pointer to m_file, hence the reset after m_channels is cleared.
  m_file = AnnexBFile();
  m_port.store(0);
  m_rawPort.store(0);
  m_running = false;
  m_log.Add("stopped");
}

// Command 0 counts as a camera at rest; any other command gets a line with the session that gave
// it.
void ServerImpl::LogCameras() {
  bool anyMoving = false;
  for (size_t c = 0; c < m_channels.size(); ++c) {
    const Channel::Movement movement = m_channels[c]->CameraMovement();
    if (movement.command != 0) {
      anyMoving = true;
      m_log.Add("summary: channel " + std::to_string(c) + " camera moving: command " +
                std::to_string(movement.command) + " (" + PtzCommandName(movement.command) + ") from session " +
                std::to_string(movement.session));
    }
  }
  if (!anyMoving) {
    m_log.Add("summary: every camera stopped");
  }
}

// Gives -1 when the server is not running or has no such channel. m_running and m_channels are
// read without a lock, so a call must not overlap Start or Stop.
int64_t ServerImpl::CurrentFrame(int channel) const {
  if (!m_running || channel < 0 || channel >= static_cast<int>(m_channels.size())) {
    return -1;
  }
  return m_channels[static_cast<size_t>(channel)]->CurrentFrame();
}

// An ended session can stay in the list until the accept thread collects it, so those are left out
// of the count.
int ServerImpl::SessionCount() const {
  LockGuard guard(m_sessionsLock);
  int n = 0;
  for (const auto& session : m_sessions) {
    n += session->Ended() ? 0 : 1;
  }
  return n;
}

int ServerImpl::RawClientCount() const {
  LockGuard guard(m_sessionsLock);
  int n = 0;
  for (const auto& client : m_rawClients) {
    n += client->Ended() ? 0 : 1;
  }
  return n;
}

// Takes the lock once per list, so the sum is not a single snapshot. For Admit that suffices: only
// its own thread adds connections, so the true number can meanwhile only fall.
int ServerImpl::ConnectionCount() const {
  return SessionCount() + RawClientCount();
}

// A file source has no counter band, so the answer is -1 for the time and for the counter.
int64_t ServerImpl::SendTimeNs(ClientKind kind, uint32_t band, int64_t* counter) const {
  if (m_options.sourceFile.empty()) {
    return m_sendLog.SendTimeNs(kind, band, counter);
  }
  if (counter != nullptr) {
    *counter = -1;
  }
  return -1;
}

// Moves the chosen entries out under the lock and joins them after releasing it, since Join may
// have to wait. Runs on the accept thread, and on the stopping thread only after that one is
// joined, so two calls never overlap.
void ServerImpl::CollectEnded(bool all) {
  std::vector<std::shared_ptr<Session>> ended;
  std::vector<std::shared_ptr<RawClient>> endedRaw;
  {
    LockGuard guard(m_sessionsLock);
    for (auto it = m_sessions.begin(); it != m_sessions.end();) {
      if (all || (*it)->Finished()) {
        ended.push_back(std::move(*it));
        it = m_sessions.erase(it);
      } else {
        ++it;
      }
    }
    for (auto it = m_rawClients.begin(); it != m_rawClients.end();) {
      if (all || (*it)->Finished()) {
        endedRaw.push_back(std::move(*it));
        it = m_rawClients.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (const auto& session : ended) {
    session->Join();
  }
  for (const auto& client : endedRaw) {
    client->Join();
  }
}

void ServerImpl::AcceptLoop() {
  while (true) {
    pollfd fds[3] = {{m_wakeFd, POLLIN, 0}, {m_listenFd, POLLIN, 0}, {m_rawListenFd, POLLIN, 0}};
    const nfds_t count = m_rawListenFd >= 0 ? 3 : 2;
    // The timeout makes the loop come round, and collect, even when nobody connects.
    const int ready = ::poll(fds, count, kCollectIntervalMs);
    CollectEnded(false);
    if (ready < 0 && errno != EINTR) {
      m_log.Add(std::string("accept loop failed: ") + std::strerror(errno));
      return;
    }
    if (ready <= 0) {
      continue;
    }
    // Looked at before the listening sockets, so waiting connections cannot delay a stop.
    if ((fds[0].revents & POLLIN) != 0) {
      return;
    }
    std::string peerText;
    // Takes one connection per socket and round; poll reports the socket again while more are
    // waiting.
    if ((fds[1].revents & POLLIN) != 0) {
      const int fd = AcceptOne(m_listenFd, &peerText);
      if (fd >= 0) {
        AcceptSession(fd, peerText);
      }
    }
    if (count == 3 && (fds[2].revents & POLLIN) != 0) {
      const int fd = AcceptOne(m_rawListenFd, &peerText);
      if (fd >= 0) {
        AcceptRawClient(fd, peerText);
      }
    }
  }
}

int ServerImpl::AcceptOne(int listenFd, std::string* peerText) {
  sockaddr_in peer{};
  socklen_t peerLength = sizeof peer;
  const int fd = ::accept4(listenFd, reinterpret_cast<sockaddr*>(&peer), &peerLength, SOCK_CLOEXEC);
  if (fd < 0) {
    if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
      // The pending connection stays pending and the listening socket stays readable: wait for
      // a connection to end (or for Stop) instead of spinning on it.
      pollfd wake{m_wakeFd, POLLIN, 0};
      ::poll(&wake, 1, kAcceptRetryMs);
    }
    return -1;  // otherwise the peer went away before it was accepted
  }
  // Turns off Nagle's algorithm, so a small packet leaves without waiting for earlier data to be
  // acknowledged.
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  // A fixed send buffer: the connection's own queue, not the kernel, holds the backlog of a slow
  // client, so that it can drop whole access units.
  ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &kSendBufferBytes, sizeof kSendBufferBytes);
  *peerText = AddressText(peer);
  return fd;
}

// On false the descriptor is closed already and the caller must not use it; on true it still
// belongs to the caller. With 255 live connections the next is let in, with 256 it is refused.
bool ServerImpl::Admit(int fd, const std::string& name, const std::string& peerText) {
  if (ConnectionCount() >= kMaxSessions) {
    m_log.Add(name + ": connection from " + peerText + " refused: too many connections");
    ::close(fd);
    return false;
  }
  m_log.Add(name + ": connection from " + peerText);
  return true;
}

void ServerImpl::AcceptSession(int fd, const std::string& peerText) {
  // Taken before Admit so that the refusal can be logged under a number. If session 7 is refused,
  // the next one is 8.
  const int id = m_nextSessionId.fetch_add(1);
  if (!Admit(fd, "session " + std::to_string(id), peerText)) {
    return;
  }
  auto session = std::make_shared<Session>(id, fd, peerText, m_context);
  {
    // Listing comes before Start. The accept thread does both and also the collecting, so the
    // session cannot be collected in between.
    LockGuard guard(m_sessionsLock);
    m_sessions.push_back(session);
  }
  session->Start();
}

// Raw clients have a number series of their own but share the lock and the connection limit with
// the sessions.
void ServerImpl::AcceptRawClient(int fd, const std::string& peerText) {
  const int id = m_nextRawId.fetch_add(1);
  if (!Admit(fd, "raw " + std::to_string(id), peerText)) {
    return;
  }
  auto client = std::make_shared<RawClient>(id, fd, peerText, m_context);
  {
    LockGuard guard(m_sessionsLock);
    m_rawClients.push_back(client);
  }
  client->Start();
}

}  // namespace agentsim
