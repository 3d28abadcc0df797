// The settings dialog's server check: a test login with the entered values on a thread of its own
// ("check"), reusing the main window's live data source and player, and its outcome posted to the
// dialog (OnCheckFinished, the design's WM_SERVER_CHECK) with everything it says.
//
// On the check thread, step by step:
//   1. no live data source or no player: end without a result (nothing posted)
//   2. CloseConnection (its ending is no lost link for the main window); VideoPlayer::Reset
//   3. OpenConnection, a test login, with the channel (the default-channel list's selection, low 8
//      bits; no selection gives the first channel), the server, the port (the leading decimal of
//      its text, low 16 bits), the user name and the password, each narrowed unit by unit to its
//      low 8 bits; no video accepted, no message box of the agent client for a refused login, and
//      no lost link or refusal reported to the main window
//   4. WaitForServerInfo, at most 30 s: success when the login was accepted and the server
//      information block came, and its company identifier is kExpectedCompany exactly (letter case
//      counts). A connection attempt that fails ends the wait at once, and the failure carries its
//      reason; so does a connection that was never made within the wait (no answer). Otherwise a
//      refused login or no answer is a failed login, another identifier a plain failure
//   5. the outcome posted
// A failed test connection must not make the main window reconnect with the stored settings, whose
// login would then pass for the check's own: the test login tells the main window nothing but
// status texts.
//
//   idle --Start--> running --posts its outcome--> finished --Join--> idle
//                      \--RequestStop--> stopping: the wait gives up at once, nothing is posted,
//                                        nothing more is sent to the server --> finished
//
// A stopped check leaves the live data source as it stands (the test session, if it was opened,
// stays with its video not accepted; the main window's next connection start replaces it).
//
// Threads: Start, RequestStop and Join on the UI thread; the thread reaches the dialog only through
// its observer (a queued post) and never touches a widget. The dialog waits for
// the thread to finish before it goes (see CSettingsDialog), so the thread never outlives it.
#pragma once

#include <cstdint>
#include <functional>
#include <stop_token>
#include <string>
#include <thread>

#include "foundation/Lock.h"
#include "session/CheckResult.h"
#include "session/SessionObserver.h"

class LiveShowDataProvider;
class VideoPlayer;

class ServerCheck {
 public:
  // The company identifier the client works with (15 characters).
  static constexpr char kExpectedCompany[] = "VELMORA-AGENT-1";

  // Copies of the dialog's texts and the default-channel list's selection, taken on the UI thread
  // when the check starts.
  struct Entries {
    std::u16string server;
    std::u16string port;
    std::u16string userName;
    std::u16string password;
    int defaultChannelIndex = -1;  // -1: no selection
  };

  // source and player may be null: the check then ends without a result. dialog hears the outcome
  // (OnCheckFinished). All are borrowed and outlive this object.
  ServerCheck(LiveShowDataProvider* source, VideoPlayer* player, SessionObserver& dialog);
  // Stops a running check and waits for its thread (blocking: the owner waits for IsFinished
  // first, serving the UI thread's events meanwhile).
  ~ServerCheck();
  ServerCheck(const ServerCheck&) = delete;
  ServerCheck& operator=(const ServerCheck&) = delete;

  // The channel of a login for a selected index: its low 8 bits. No selection (-1) logs in on the
  // first channel, as a connection start does, never on channel 255.
  static uint8_t ChannelOf(int selectedIndex) {
    return selectedIndex < 0 ? 0 : static_cast<uint8_t>(selectedIndex & 0xFF);
  }
  // The string that tells the user why a failed check failed: the reason of a connection that was
  // never made, else 171 (a refused or unanswered login) or 151 (another company identifier).
  static uint32_t FailureMessage(const CheckResult& result);
  // Whether a company identifier is the expected one.
  static bool IsExpectedCompany(const std::string& companyId) { return companyId == kExpectedCompany; }

  // Starts the check thread on the entries. A thread of an earlier check, which has posted its
  // outcome, is joined first. False, starting nothing, while a check is still running.
  bool Start(Entries entries) EXCLUDES(m_lock);
  // Asks a running check to stop: from now on it posts nothing, its wait for the server ends at
  // once, and it opens no test session if it has not yet. Does not wait. Nothing without a thread.
  void RequestStop() EXCLUDES(m_lock);
  // True when no check thread exists or it has done its last step.
  bool IsFinished() const EXCLUDES(m_lock);
  // Runs wake on the check thread as its last act, under the check's lock (so wake must only post
  // or signal); false, keeping nothing, when the thread has already finished (or none exists). At
  // most one wake is kept: an empty one takes a kept wake back, which then never runs.
  bool NotifyWhenFinished(std::function<void()> wake) EXCLUDES(m_lock);
  // Joins a finished thread; nothing without one.
  void Join();

 private:
  void Run(std::stop_token stop, Entries entries) EXCLUDES(m_lock);
  // The outcome posted, unless a stop was asked for; then the thread is finished.
  void Finish(const std::stop_token& stop, const CheckResult* result) EXCLUDES(m_lock);

  LiveShowDataProvider* const m_source;
  VideoPlayer* const m_player;
  SessionObserver& m_dialog;

  // UI thread only
  std::jthread m_thread;

  mutable Lock m_lock;
  // written by the check thread, read by the UI thread
  bool m_finished GUARDED_BY(m_lock) = true;
  std::function<void()> m_wake GUARDED_BY(m_lock);
};
