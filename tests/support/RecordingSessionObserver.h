// The shell for tests: records every event a session or a player tells it, in order, from any
// thread, with the values each event carries. An optional handler runs on the calling thread
// (outside the fake's lock) after the event was recorded, so a test can act as the main window does
// (hold the network thread as a login-failure message would, for example).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "foundation/Condition.h"
#include "foundation/Lock.h"
#include "playback/PlayerObserver.h"
#include "session/CheckResult.h"
#include "session/SessionObserver.h"
#include "wire/WireMessages.h"

class RecordingSessionObserver : public SessionObserver, public PlayerObserver {
 public:
  enum class Kind { kStatusText, kLinkDown, kLoginRefused, kServerInfo, kStreamStable, kCheckFinished };
  struct Event {
    Kind kind = Kind::kStatusText;
    std::u16string text;         // kStatusText
    wire::ServerInfoBlock info;  // kServerInfo
    CheckResult check;           // kCheckFinished
  };
  using Handler = std::function<void(const Event&)>;

  void OnStatusText(std::u16string text) override;
  void OnLinkDown() override;
  void OnLoginRefused() override;
  void OnServerInfo(wire::ServerInfoBlock block) override;
  void OnStreamStable() override;
  void OnCheckFinished(CheckResult result) override;

  // Runs on the calling thread, after the event was recorded. Set before the events come.
  void SetHandler(Handler handler);

  std::vector<Event> Events() const;
  // The texts of every status text, in order.
  std::vector<std::u16string> StatusTexts() const;
  // The outcomes of every check, in order.
  std::vector<CheckResult> CheckResults() const;
  int Count(Kind kind) const;
  void Clear();

  // Waits until at least count events of this kind were recorded; false after timeoutMs.
  bool WaitForCount(Kind kind, int count, int timeoutMs) const;

 private:
  void Record(Event event);

  mutable Lock m_lock;
  mutable Condition m_changed;
  std::vector<Event> m_events GUARDED_BY(m_lock);
  Handler m_handler GUARDED_BY(m_lock);
};
