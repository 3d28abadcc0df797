// A session's and a player's events carried onto the UI thread through a window's gate: the shell's
// SessionObserver and PlayerObserver. Each event runs its handler on the UI thread, with the values
// the event carries:
//
//   OnStatusText, OnLinkDown, OnLoginRefused   a call that waits (UiThreadGate::Call): the caller
//                                              returns once the handler has run, at once once the
//                                              gate is closed, and directly on the UI thread
//   OnServerInfo, OnStreamStable,              posted (UiThreadGate::Post): the caller never waits;
//   OnCheckFinished                            dropped once the gate is closed
//
// An event without a handler is not carried at all. The handlers are set at construction and never
// change; they run on the UI thread only and may show a modal box (the login-failure message).
//
// Threads: the events from any thread; the gate outlives this object, and the handlers' window
// closes the gate first at its teardown.
#pragma once

#include <functional>
#include <string>

#include "platform/qt/UiThreadGate.h"
#include "playback/PlayerObserver.h"
#include "session/CheckResult.h"
#include "session/SessionObserver.h"
#include "wire/WireMessages.h"

class GateSessionObserver final : public SessionObserver, public PlayerObserver {
 public:
  struct Handlers {
    std::function<void(const std::u16string& text)> statusText;
    std::function<void()> linkDown;
    std::function<void()> loginRefused;
    std::function<void(const wire::ServerInfoBlock& block)> serverInfo;
    std::function<void()> streamStable;
    std::function<void(const CheckResult& result)> checkFinished;
  };

  GateSessionObserver(UiThreadGate& gate, Handlers handlers);

  // SessionObserver, and PlayerObserver's OnStatusText.
  void OnStatusText(std::u16string text) override;
  void OnLinkDown() override;
  void OnLoginRefused() override;
  void OnServerInfo(wire::ServerInfoBlock block) override;
  void OnStreamStable() override;
  void OnCheckFinished(CheckResult result) override;

 private:
  UiThreadGate& m_gate;
  const Handlers m_handlers;
};
