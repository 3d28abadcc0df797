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

ServerImpl::ServerImpl(Options options)
    : m_options(std::move(options)), m_log(m_options.logToStandardError) {}

ServerImpl::~ServerImpl() { Stop(); }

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
  m_context.channels = &m_channels;
  m_context.width = m_options.width;
  m_context.height = m_options.height;
  const bool fromFile = !m_options.sourceFile.empty();
  if (fromFile) {
    if (!m_file.Load(m_options.sourceFile, &message)) {
      return false;
    }
    m_context.width = m_file.Width();
    m_context.height = m_file.Height();
  }

  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(m_options.port);
  if (inet_pton(AF_INET, m_options.listenAddress.c_str(), &address.sin_addr) != 1) {
    message = "not an IPv4 address: " + m_options.listenAddress;
    return false;
  }
  m_listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (m_listenFd < 0) {
    message = std::string("cannot make a socket: ") + std::strerror(errno);
    return false;
  }
  const int one = 1;
  ::setsockopt(m_listenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (::bind(m_listenFd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(m_listenFd, kListenBacklog) != 0) {
    message = "cannot listen on " + m_options.listenAddress + ":" +
              std::to_string(m_options.port) + ": " + std::strerror(errno);
    ::close(m_listenFd);
    m_listenFd = -1;
    return false;
  }
  sockaddr_in bound{};
  socklen_t boundLength = sizeof bound;
  ::getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&bound), &boundLength);
  m_port.store(ntohs(bound.sin_port));
  m_wakeFd = ::eventfd(0, EFD_CLOEXEC);
  if (m_wakeFd < 0) {
    message = std::string("cannot make an eventfd: ") + std::strerror(errno);
    ::close(m_listenFd);
    m_listenFd = -1;
    m_port.store(0);
    return false;
  }

  for (int c = 0; c < m_options.channels; ++c) {
    m_channels.push_back(
        std::make_unique<Channel>(c, m_options, fromFile ? &m_file : nullptr, m_log));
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
  m_log.Add("listening on " + m_options.listenAddress + ":" + std::to_string(m_port.load()));
  m_acceptThread = std::thread([this] {
    pthread_setname_np(pthread_self(), "sim-accept");
    AcceptLoop();
  });
  return true;
}

void ServerImpl::Stop() {
  if (!m_running) {
    return;
  }
  const uint64_t wake = 1;
  [[maybe_unused]] const ssize_t written = ::write(m_wakeFd, &wake, sizeof wake);
  m_acceptThread.join();
  ::close(m_listenFd);
  ::close(m_wakeFd);
  m_listenFd = -1;
  m_wakeFd = -1;

  // No session is added any more: end them all, then wait for their threads.
  std::vector<std::shared_ptr<Session>> sessions;
  {
    LockGuard guard(m_sessionsLock);
    sessions = m_sessions;
  }
  for (const auto& session : sessions) {
    session->End("server stopping");
  }
  CollectEnded(true);
  for (const auto& channel : m_channels) {
    channel->Stop();
  }
  m_channels.clear();
  m_file = AnnexBFile();
  m_port.store(0);
  m_running = false;
  m_log.Add("stopped");
}

int64_t ServerImpl::CurrentFrame(int channel) const {
  if (!m_running || channel < 0 || channel >= static_cast<int>(m_channels.size())) {
    return -1;
  }
  return m_channels[static_cast<size_t>(channel)]->CurrentFrame();
}

int ServerImpl::SessionCount() const {
  LockGuard guard(m_sessionsLock);
  int n = 0;
  for (const auto& session : m_sessions) {
    n += session->Ended() ? 0 : 1;
  }
  return n;
}

void ServerImpl::CollectEnded(bool all) {
  std::vector<std::shared_ptr<Session>> ended;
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
  }
  for (const auto& session : ended) {
    session->Join();
  }
}

void ServerImpl::AcceptLoop() {
  while (true) {
    pollfd fds[2] = {{m_listenFd, POLLIN, 0}, {m_wakeFd, POLLIN, 0}};
    const int ready = ::poll(fds, 2, kCollectIntervalMs);
    CollectEnded(false);
    if (ready < 0 && errno != EINTR) {
      m_log.Add(std::string("accept loop failed: ") + std::strerror(errno));
      return;
    }
    if (ready <= 0) {
      continue;
    }
    if ((fds[1].revents & POLLIN) != 0) {
      return;
    }
    if ((fds[0].revents & POLLIN) == 0) {
      continue;
    }
    sockaddr_in peer{};
    socklen_t peerLength = sizeof peer;
    const int fd = ::accept4(m_listenFd, reinterpret_cast<sockaddr*>(&peer), &peerLength,
                             SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
        // The pending connection stays pending and the listening socket stays readable: wait for
        // a session to end (or for Stop) instead of spinning on it.
        pollfd wake{m_wakeFd, POLLIN, 0};
        ::poll(&wake, 1, kAcceptRetryMs);
      }
      continue;  // otherwise the peer went away before it was accepted
    }
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // A fixed send buffer: the session's own queue, not the kernel, holds the backlog of a slow
    // client, so that it can drop whole access units.
    ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &kSendBufferBytes, sizeof kSendBufferBytes);
    const int id = m_nextSessionId.fetch_add(1);
    const std::string peerText = AddressText(peer);
    if (SessionCount() >= kMaxSessions) {
      m_log.Add("session " + std::to_string(id) + ": connection from " + peerText +
                " refused: too many connections");
      ::close(fd);
      continue;
    }
    m_log.Add("session " + std::to_string(id) + ": connection from " + peerText);
    auto session = std::make_shared<Session>(id, fd, peerText, m_context);
    {
      LockGuard guard(m_sessionsLock);
      m_sessions.push_back(session);
    }
    session->Start();
  }
}

}  // namespace agentsim
