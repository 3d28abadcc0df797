// A session's one connection routine, on the session's connection thread ("connect"): the main
// window's connection start and the settings dialog's test login are the same steps with other
// values.
//
//   StartLive (the connect button, an automatic start)     TestLogin (the server check)
//     status text 122                                        -
//     close the old agent client (its end is no lost link)   the same
//     empty the queue; the player's picture cleared           the queue emptied
//     status text 123                                        -
//     the stored server, port, user name and password        the entered ones
//     open on the current channel, a live login              open on the default channel, a test
//                                                            login (no video, tells the main
//                                                            window nothing but status texts)
//     the password wiped                                     the same; then the wait for the
//                                                            server's answer (ServerCheck)
//
// Texts go on the wire narrowed unit by unit to their low 8 bits, the port's low 16 bits; the
// stored texts are used whole (the store holds at most 199 characters), the login carries at most
// 31 characters of user name and 15 of password.
//
// Threads: the session's connection thread only, one step at a time. Its status texts wait for the
// shell (SessionObserver::OnStatusText).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>

#include "session/CheckResult.h"
#include "session/LiveShowDataProvider.h"
#include "settings/rules/ConnectionValues.h"

class ConnectionStore;
class FrameQueue;
class SessionObserver;
class StringTable;
class VideoPlayer;

class ConnectionStarter {
 public:
  // What a live start needs besides the routine's parts: the player whose picture is cleared (null:
  // none), the channel to open (read when the login goes out), what to do once the old agent client
  // is gone, and a test seam run right after the open.
  struct LiveStart {
    VideoPlayer* player = nullptr;
    std::function<uint8_t()> channel;
    std::function<void()> oldSessionClosed;
    std::function<void()> afterOpen;
  };

  // All borrowed; they outlive this object.
  ConnectionStarter(LiveShowDataProvider& live, FrameQueue& queue, SessionObserver& observer,
                    const StringTable& strings, ConnectionStore& store);

  // The main window's connection start (see above).
  void StartLive(const LiveStart& start);
  // The settings dialog's test login with the entries (their default channel, counted from 1, is
  // the channel of the login); nothing when the stop came before the server's answer.
  std::optional<CheckResult> TestLogin(ConnectionValues entries, const std::stop_token& stop);

 private:
  // The steps both share: the old agent client closed and the queue emptied ...
  void CloseOld();
  // ... and the new one opened with the values, the password wiped.
  void Open(const ConnectionValues& values, uint8_t channel, LiveShowDataProvider::LoginKind kind);

  LiveShowDataProvider& m_live;
  FrameQueue& m_queue;
  SessionObserver& m_observer;
  const StringTable& m_strings;
  ConnectionStore& m_store;

  // The state of the latest live start: the server it read and the port, which the next start
  // keeps when the store holds none.
  std::string m_server;
  uint16_t m_port = 0;
};
