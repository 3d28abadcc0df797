/*
 * Records requests for a network connection and polls a probe to learn whether an interface is up;
 * nothing here brings a link up. The Establish calls go through RequestLocked, which replaces the
 * handle and the request record together under the lock. EstablishAsync returns at once,
 * EstablishSync then asks the probe directly, and EstablishAndWait goes through QueryStatus, which
 * also needs a held handle. The lock is not held while the probe runs or a thread sleeps.
 */
#include "net/NetworkManager.h"

#include <ifaddrs.h>
#include <net/if.h>

#include <chrono>
#include <thread>

namespace {

// The destination networks, by the identifiers the handheld's connection manager used.
constexpr const char* kDestinationWork = "{A1182988-0D73-439E-87AD-2A5B369F808B}";
constexpr const char* kDestinationInternet = "{436EF144-B4FB-4863-A041-8F905A62C572}";

bool AnyInterfaceUp() {
  ifaddrs* interfaces = nullptr;
  if (::getifaddrs(&interfaces) != 0) {
    return false;
  }
  bool up = false;
  for (const ifaddrs* entry = interfaces; entry != nullptr; entry = entry->ifa_next) {
    if ((entry->ifa_flags & IFF_UP) != 0) {
      up = true;
      break;
    }
  }
  ::freeifaddrs(interfaces);
  return up;
}

}  // namespace

NetworkManager& NetworkManager::Instance() {
  static NetworkManager networkManager;
  return networkManager;
}

// An empty std::function would throw when called, so an empty probe is swapped for AnyInterfaceUp
// and m_probe can be called without a check.
NetworkManager::NetworkManager(InterfaceProbe probe, int32_t pollIntervalMs)
    : m_probe(probe ? std::move(probe) : InterfaceProbe(AnyInterfaceUp)), m_pollIntervalMs(pollIntervalMs) {}

NetworkManager::~NetworkManager() {
  Release();
}

NetworkManager::ConnectionRequest NetworkManager::RequestFor(int32_t kind, uint32_t priority) {
  ConnectionRequest request;
  request.priority = priority;
  if (kind == kKindInternet) {
    request.destination = kDestinationInternet;
    request.flags = 0;
  } else {
    request.destination = kDestinationWork;
    request.flags = kind == kKindWork ? kFlagsWorkProxies : 0;
  }
  return request;
}

void NetworkManager::ReleaseLocked() {
  m_handle = 0;
  m_request = ConnectionRequest{};
}

void NetworkManager::RequestLocked(int32_t kind, uint32_t priority) {
  // The previous handle is dropped and the new one takes its place in one step, so that two
  // threads bringing up the network at once each leave a whole handle behind.
  ReleaseLocked();
  m_request = RequestFor(kind, priority);
  m_handle = m_nextHandle++;
  // Handle 0 means none is held, so the counter skips it on wrap-around: after 0xFFFFFFFF is
  // handed out, the next handle is 1.
  if (m_nextHandle == 0) {
    m_nextHandle = 1;
  }
}

void NetworkManager::Release() {
  LockGuard guard(m_lock);
  ReleaseLocked();
}

bool NetworkManager::HangUpRas() {
  return false;
}

bool NetworkManager::EstablishInternetSync() {
  return EstablishSync(kKindInternet);
}

bool NetworkManager::EstablishAsync(int32_t kind) {
  LockGuard guard(m_lock);
  RequestLocked(kind, kPriorityUserInteractive);
  return true;
}

bool NetworkManager::EstablishSync(int32_t kind) {
  {
    LockGuard guard(m_lock);
    RequestLocked(kind, kPriorityHighPriorityBackground);
  }
  // With the default 100 ms this is 30000 / 100 = 300 pauses between 301 probes. An interval above
  // 30000 gives 0, a single probe without a pause. Division by 0 is avoided by taking 1 for an
  // interval of 0 or less.
  const int32_t polls = m_pollIntervalMs > 0 ? kSyncTimeoutMs / m_pollIntervalMs : 1;
  for (int32_t poll = 0; poll <= polls; ++poll) {
    if (m_probe()) {
      return true;
    }
    if (poll < polls) {
      Pause();
    }
  }
  return false;
}

bool NetworkManager::EstablishAndWait(int32_t kind, WindowHandle window) {
  {
    LockGuard guard(m_lock);
    m_window = window;
  }
  EstablishAsync(kind);
  for (int32_t poll = 0; poll < kPollCount; ++poll) {
    uint32_t status = kStatusUnknown;
    // If another thread calls Release meanwhile, the status stays disconnected and the wait runs
    // out unless a new request is made.
    QueryStatus(&status);
    if (IsConnectedStatus(status)) {
      return true;
    }
    Pause();
  }
  return false;
}

bool NetworkManager::IsConnectedStatus(uint32_t status) {
  return status == kStatusConnected;
}

bool NetworkManager::QueryStatus(uint32_t* status) {
  bool held = false;
  {
    LockGuard guard(m_lock);
    held = m_handle != 0;
  }
  if (!held) {
    *status = kStatusDisconnected;
  } else {
    *status = m_probe() ? kStatusConnected : kStatusWaitingConnection;
  }
  return true;
}

uint32_t NetworkManager::ConnectionHandle() const {
  LockGuard guard(m_lock);
  return m_handle;
}

NetworkManager::ConnectionRequest NetworkManager::HeldRequest() const {
  LockGuard guard(m_lock);
  return m_request;
}

void NetworkManager::Pause() const {
  std::this_thread::sleep_for(std::chrono::milliseconds(m_pollIntervalMs));
}
