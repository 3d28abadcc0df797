#include "net/CTCPSocket.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <string_view>

#include "foundation/Logger.h"

namespace {

constexpr int kInfiniteWait = -1;

void SetTimeout(int fd, int option, int32_t milliseconds) {
  timeval value{};
  value.tv_sec = milliseconds / 1000;
  value.tv_usec = static_cast<suseconds_t>(milliseconds % 1000) * 1000;
  // A socket without the time-out still works, only without the bound.
  (void)::setsockopt(fd, SOL_SOCKET, option, &value, sizeof value);
}

// True for "invalid" and every name below it (a trailing dot allowed), in any letter case.
bool IsReservedInvalidName(const std::string& host) {
  std::string name = host;
  if (!name.empty() && name.back() == '.') {
    name.pop_back();
  }
  for (char& c : name) {
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  constexpr std::string_view kDomain = "invalid";
  if (name == kDomain) {
    return true;
  }
  return name.size() > kDomain.size() && name.ends_with(kDomain) && name[name.size() - kDomain.size() - 1] == '.';
}

}  // namespace

CTCPSocket::CTCPSocket(std::string host, int32_t port, int32_t socketType)
    : m_host(std::move(host)), m_port(port), m_socketType(socketType) {}

CTCPSocket::~CTCPSocket() = default;

bool CTCPSocket::Create() {
  const int fd = ::socket(AF_INET, m_socketType | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    return false;
  }
  SetTimeout(fd, SO_RCVTIMEO, kIoTimeoutMs);
  SetTimeout(fd, SO_SNDTIMEO, kIoTimeoutMs);
  return Adopt(fd);
}

int CTCPSocket::ConnectTo(uint32_t networkOrderAddress) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(m_port));
  address.sin_addr.s_addr = networkOrderAddress;
  const int fd = BeginUse();
  if (fd < 0) {
    return EBADF;
  }
  const int result = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  const int error = result == 0 ? 0 : errno;
  // A Close during the attempt (it shuts the descriptor down, which aborts a pending connect) makes
  // it a failure whatever the call returned.
  const bool stillOpen = EndUse();
  return !stillOpen ? EBADF : error;
}

bool CTCPSocket::Fail(ConnectFailure failure) {
  m_connectFailure = failure;
  return false;
}

bool CTCPSocket::Connect() {
  m_connectAttempts = 0;
  m_connectFailure = ConnectFailure::kNone;
  if (!HasDescriptor() && !Create()) {
    return Fail(ConnectFailure::kOther);
  }

  // The first attempt reads the host text as a dotted address. A host name does not parse; the
  // attempt then fails at once without a connect call, as a connect to the invalid address would.
  in_addr dotted{};
  const bool isDotted = ::inet_aton(m_host.c_str(), &dotted) != 0;

  LogDiagnostic(0, " CTCPSocket Try To Connect To Server ", m_host, " Port : ", m_port);

  m_connectAttempts = 1;
  if (!(isDotted && ConnectTo(dotted.s_addr) == 0)) {
    Discard();
    if (!Create()) {
      return Fail(ConnectFailure::kOther);
    }
    // Names in the reserved "invalid" domain never resolve; the resolver is not asked.
    if (IsReservedInvalidName(m_host)) {
      return Fail(ConnectFailure::kNoSuchHost);
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int lookup = ::getaddrinfo(m_host.c_str(), nullptr, &hints, &found);
    if (lookup != 0 || found == nullptr) {
      return Fail(lookup != 0 ? ConnectFailureOfLookup(lookup) : ConnectFailure::kNoSuchHost);
    }
    uint32_t resolved = 0;
    bool haveAddress = false;
    for (const addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
      if (entry->ai_family == AF_INET && entry->ai_addr != nullptr) {
        resolved = reinterpret_cast<const sockaddr_in*>(entry->ai_addr)->sin_addr.s_addr;
        haveAddress = true;
        break;
      }
    }
    ::freeaddrinfo(found);
    if (!haveAddress) {
      return Fail(ConnectFailure::kNoSuchHost);
    }
    m_connectAttempts = 2;
    const int error = ConnectTo(resolved);
    if (error != 0) {
      LogDiagnostic(1, " CTCPSocket Connect To Server connect return SOCKET_ERROR ", m_host, " Port : ", m_port,
                    " ErrCode :", static_cast<uint32_t>(error));
      return Fail(ConnectFailureOfError(error));
    }
  }

  LogDiagnostic(0, " CTCPSocket Connect To Server ", m_host, " Port : ", m_port, " Suc ");
  return true;
}

int CTCPSocket::InspectSocket(bool wantWrite, int32_t timeoutSeconds, int wakeDescriptor) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = timeoutSeconds > 0 ? Clock::now() + std::chrono::seconds(timeoutSeconds)
                                                        : Clock::time_point::max();
  return InspectSocketUntil(wantWrite, deadline, wakeDescriptor);
}

int CTCPSocket::InspectSocketUntil(bool wantWrite, std::chrono::steady_clock::time_point deadline, int wakeDescriptor) {
  m_readable = false;
  m_writable = false;
  m_woken = false;

  const int fd = BeginUse();
  if (fd < 0) {
    return -1;
  }
  m_waitSet[0] = pollfd{fd, static_cast<short>(POLLIN | (wantWrite ? POLLOUT : 0)), 0};
  nfds_t count = 1;
  if (wakeDescriptor >= 0) {
    m_waitSet[1] = pollfd{wakeDescriptor, POLLIN, 0};
    count = 2;
  }

  // A signal delivered to the thread does not end the wait early: it goes on for the time left.
  using Clock = std::chrono::steady_clock;
  int result = 0;
  for (;;) {
    int waitMs = kInfiniteWait;
    if (deadline != Clock::time_point::max()) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
      waitMs = left <= 0 ? 0 : left < INT32_MAX ? static_cast<int>(left) : INT32_MAX;
    }
    result = ::poll(m_waitSet, count, waitMs);
    if (!(result < 0 && errno == EINTR)) {
      break;
    }
  }
  if (!EndUse()) {
    return -1;
  }
  if (result <= 0) {
    return result;
  }

  const short events = m_waitSet[0].revents;
  if ((events & POLLNVAL) != 0) {
    errno = EBADF;
    return -1;
  }
  m_readable = (events & (POLLIN | POLLHUP | POLLERR)) != 0;
  m_writable = wantWrite && (events & (POLLOUT | POLLHUP | POLLERR)) != 0;
  m_woken = count == 2 && (m_waitSet[1].revents & POLLIN) != 0;
  return result;
}

int CTCPSocket::RecvData(void* buffer, int32_t size) {
  int result = -1;
  const int fd = BeginUse();
  if (fd >= 0) {
    result = static_cast<int>(::recv(fd, buffer, static_cast<size_t>(size), 0));
    if (!EndUse()) {
      result = -1;
    }
  }
  if (result < 0) {
    const auto errorCode = static_cast<uint32_t>(errno);
    LogDiagnostic(2, "CTCPSocket::RecvData socket error, code = ", errorCode);
    return -1;
  }
  if (result == 0) {
    LogDiagnostic(2, "recv : server close socket");
  }
  return result;
}

int CTCPSocket::SendData(const void* buffer, int32_t length) {
  int result = -1;
  const int fd = BeginUse();
  if (fd >= 0) {
    // The wait has just reported room to send: the call takes what fits now instead of holding
    // the network thread, and with it all receiving, until the whole message is buffered.
    result = static_cast<int>(::send(fd, buffer, static_cast<size_t>(length), MSG_NOSIGNAL | MSG_DONTWAIT));
    if (!EndUse()) {
      result = -1;
    }
  }
  if (result < 0) {
    const int errorCode = errno;
    Logger::Instance().Printf("send: socket error, code= %d \r\n", errorCode);
    return -1;
  }
  if (result == 0) {
    Logger::Instance().Printf("send: server close socket.\r\n");
  }
  return result;
}
