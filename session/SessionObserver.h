// What a viewer's session tells the shell: one typed call per event, each with values the event
// owns. The design's window messages are named beside the calls that carry them now.
//
// Delivery is the observer's (the shell carries each call onto its UI thread through the window's
// gate); the contract is whether the calling thread waits:
//
//   call              design's message     caller                    waits for the shell
//   OnStatusText      WM_STATUS_TEXT       network, connection       yes (returns at once once
//                                                                     the window is gone)
//   OnLinkDown        WM_LINK_DOWN         network                   yes
//   OnLoginRefused    (after the box)      network                   yes: until the user has
//                                                                     answered the login-failure
//                                                                     message
//   OnServerInfo      -                    network                   no
//   OnStreamStable    -                    network                   no
//   OnCheckFinished   WM_SERVER_CHECK      connection                no (posted)
//
// A call that waits must never wait for a thread that waits for the caller: the shell never waits
// for the network or the connection thread while it handles one (it closes its gate first at
// teardown, so that every later call returns at once). Every call has a default that does
// nothing, so that an observer takes only what it needs.
#pragma once

#include <string>

#include "session/CheckResult.h"
#include "wire/WireMessages.h"

class SessionObserver {
 public:
  virtual ~SessionObserver() = default;

  // A text for the status line: a connection's statuses, a connection start's steps, the waiting
  // reconnect attempt and the end of a reconnect round.
  virtual void OnStatusText(std::u16string /*text*/) {}
  // A live connection was lost (failed, ended or idled out), once per connection; never for a
  // connection the session closes itself, nor for a test login's.
  virtual void OnLinkDown() {}
  // The server refused the login of a live connection (never a test login's): the shell shows the
  // login-failure message and returns once it was answered.
  virtual void OnLoginRefused() {}
  // The server information block that followed an accepted login.
  virtual void OnServerInfo(wire::ServerInfoBlock /*block*/) {}
  // A live connection has delivered pictures for a while: the link works.
  virtual void OnStreamStable() {}
  // The outcome of a server check; posted once the check has ended, never for a check that was
  // stopped.
  virtual void OnCheckFinished(CheckResult /*result*/) {}
};
