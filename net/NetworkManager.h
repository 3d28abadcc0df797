// The network bring-up: makes sure the machine's data connection is up before a TCP connection
// opens its socket.
//
// The handheld asked its connection manager for a connection to a destination network and polled
// its state. On Linux the kernel keeps the network up: a request only records what was asked for,
// and the status is "connected" as soon as a network interface is up (loopback counts, so a server
// on the same machine is always reachable). The interface and the polling stay: EstablishAndWait
// polls 200 times, 100 ms apart.
//
// One object per process (Instance), created on first use: the machine has one data connection,
// which every session's connection shares, so its bring-up is not a session's. Called on the
// threads that issue agent requests, never on the network thread; any number of threads may call at
// once: the single connection handle is guarded by a lock, so overlapping bring-ups each replace it
// whole and every poll reads a consistent one.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "foundation/Lock.h"

class NetworkManager {
 public:
  // Connection kinds.
  static constexpr int32_t kKindWork = 0;
  static constexpr int32_t kKindInternet = 1;
  // Connection statuses.
  static constexpr uint32_t kStatusUnknown = 0x00;
  static constexpr uint32_t kStatusConnected = 0x10;
  static constexpr uint32_t kStatusDisconnected = 0x20;
  static constexpr uint32_t kStatusWaitingConnection = 0x40;
  // Request priorities.
  static constexpr uint32_t kPriorityUserInteractive = 0x8000;
  static constexpr uint32_t kPriorityHighPriorityBackground = 0x0200;
  // Proxy flags of the work network: HTTP, WAP, SOCKS4 and SOCKS5.
  static constexpr uint32_t kFlagsWorkProxies = 0x0F;
  // The message number of the status notifications.
  static constexpr uint32_t kNotificationMessage = 2025;
  static constexpr int32_t kPollCount = 200;
  static constexpr int32_t kPollIntervalMs = 100;
  static constexpr int32_t kSyncTimeoutMs = 30000;

  // An opaque window handle, only stored: no window of the system handles the notifications.
  using WindowHandle = const void*;
  // True when a network interface is up. The default looks at getifaddrs for IFF_UP.
  using InterfaceProbe = std::function<bool()>;

  // What the last request asked for.
  struct ConnectionRequest {
    std::string destination;  // the destination network's identifier
    uint32_t flags = 0;
    uint32_t priority = 0;
    bool exclusive = false;
    bool disabled = false;
  };

  // The bring-up of the process, made on first use from whichever thread comes first.
  static NetworkManager& Instance();

  // An object of its own, for tests: probe replaces the interface check, pollIntervalMs the pause
  // between polls.
  explicit NetworkManager(InterfaceProbe probe = {}, int32_t pollIntervalMs = kPollIntervalMs);
  // Release().
  virtual ~NetworkManager();
  NetworkManager(const NetworkManager&) = delete;
  NetworkManager& operator=(const NetworkManager&) = delete;

  // Forgets the connection handle, if one is held. Any thread.
  virtual void Release() EXCLUDES(m_lock);
  // Nothing to hang up on Linux: false.
  virtual bool HangUpRas();
  // EstablishSync(kKindInternet).
  virtual bool EstablishInternetSync();
  // Stores the window, requests a connection of the kind (EstablishAsync, its result not looked
  // at), then polls the status up to 200 times, 100 ms apart: true at the first poll that finds it
  // connected (without sleeping when that is the first), false after about 20 seconds. Blocks the
  // calling thread meanwhile. Any requesting thread.
  virtual bool EstablishAndWait(int32_t kind, WindowHandle window) EXCLUDES(m_lock);
  // status == kStatusConnected.
  virtual bool IsConnectedStatus(uint32_t status);
  // The status of the held connection: connected when a handle is held and an interface is up,
  // waiting while a handle is held and none is up, disconnected when no handle is held. Always
  // returns true.
  virtual bool QueryStatus(uint32_t* status) EXCLUDES(m_lock);
  // Release(), then a request with high-priority-background priority that waits up to 30 seconds
  // for an interface: true when one is up within that time.
  virtual bool EstablishSync(int32_t kind) EXCLUDES(m_lock);

  // Release(), then a new request of the kind with user-interactive priority, notifying the stored
  // window with message 2025. True when the request was accepted (always, on Linux).
  bool EstablishAsync(int32_t kind) EXCLUDES(m_lock);

  // The request record of a kind: 0 the work network with the proxy flags, 1 the Internet, any
  // other the work network without flags.
  static ConnectionRequest RequestFor(int32_t kind, uint32_t priority);

  // The handle held (0 when none); each request gets a new one. Any thread.
  uint32_t ConnectionHandle() const EXCLUDES(m_lock);
  // The request behind the held handle. Any thread.
  ConnectionRequest HeldRequest() const EXCLUDES(m_lock);

 private:
  void ReleaseLocked() REQUIRES(m_lock);
  void RequestLocked(int32_t kind, uint32_t priority) REQUIRES(m_lock);
  void Pause() const;

  const InterfaceProbe m_probe;
  const int32_t m_pollIntervalMs;

  mutable Lock m_lock;
  uint32_t m_handle GUARDED_BY(m_lock) = 0;
  uint32_t m_nextHandle GUARDED_BY(m_lock) = 1;
  ConnectionRequest m_request GUARDED_BY(m_lock);
  WindowHandle m_window GUARDED_BY(m_lock) = nullptr;
};
