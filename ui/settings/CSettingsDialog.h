// The settings dialog: server, port, user name, password, channel count and default channel, their
// history lists, the named server records, and a test login (the server check) before anything is
// stored. The main window runs it modally from its settings command and lends it its focused
// session, whose connection routine runs the check (ViewerSession::StartCheck).
//
// It covers the window it is opened over (the main window, which covers the device screen), with
// that window's font; its layout follows the design's formulas over the device screen
// (SettingsDialogLayout) and is computed again on every resize.
//
//   editing --1061--> checking --check succeeded, settings stored--> closed, OK
//      ^                 |  \--check failed (why: 220 to 223 for a connection that was never
//      |                 |     made, else 171 or 151), "channel_count" = 0--> editing
//      |                 |  \--check succeeded but the settings cannot be stored--> editing
//      +-----------------+--Cancel (the button, Escape, the close request, reject, done(Rejected)):
//                           a running check is stopped and waited for; closed, Cancel
//
// Cancel during a check: the check's wait for the server is woken at once and it posts and writes
// nothing; the dialog waits until the check has finished, serving the UI thread's events (but no
// user input) meanwhile, because the session's connection thread may be closing a connection whose
// network thread waits for the main window. So the check never outlives the dialog, and the session
// is the main window's alone again once the dialog has returned.
//
// While a check runs, the check button is disabled and reads "Testing…" (224). Without a session,
// or with one that shows no player, there is nothing to check with: the check button stays
// disabled.
//
// UI thread; the check runs on the session's connection thread and reaches the dialog only through
// the dialog's events (OnCheckFinished, the design's WM_SERVER_CHECK), a queued post that does
// nothing once the dialog is gone.
#pragma once

#include <QDialog>
#include <QString>

#include <cstdint>
#include <memory>

#include "platform/qt/UiThreadGate.h"
#include "session/CheckResult.h"
#include "ui/events/GateSessionObserver.h"
#include "ui/settings/SettingsDialogLayout.h"

class LanguageFile;
class SettingsForm;
class SettingsRecords;
class ViewerSession;

class CSettingsDialog final : public QDialog {
 public:
  // language gives the dialog template 129 and every text; it outlives the dialog. The dialog
  // initialises here: it creates its controls and reads the settings store.
  CSettingsDialog(QWidget* parent, const LanguageFile& language);
  // Closes the dialog's gate and stops a check that is still running, waiting until it has.
  ~CSettingsDialog() override;

  // Borrowed from the main window for the dialog's life; set before exec.
  void SetSession(ViewerSession* session);
  // The folder of record.xml (the program directory); the running program's folder unless set.
  void SetProgramDirectory(const QString& directory);

  // Cancel ends the dialog only once a running check has stopped; OK only follows a successful
  // check.
  void done(int result) override;
  void accept() override;

  // For the tests: the layout, whether a check is running, the record file.
  const SettingsDialogLayout& Layout() const { return m_layout; }
  bool IsChecking() const { return m_state == State::kChecking; }
  QString RecordFilePath() const;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  enum class State { kEditing, kChecking, kClosed };

  // Opening: the controls filled from the settings store.
  void LoadSettings();
  void UpdateLayout();
  void UpdateCheckButton();

  // BN_CLICKED on 1061, CBN_SELCHANGE on 1055.
  void OnCheck();
  void OnChannelCountChosen();
  // The check's outcome (WM_SERVER_CHECK).
  void OnCheckFinished(const CheckResult& result);
  void OnCheckSucceeded(const CheckResult& result);
  void OnCheckFailed(const CheckResult& result);
  // Stops a running check and waits until it has finished (see above).
  void StopCheck();
  int ShowMessage(uint32_t stringId, uint32_t style);

  const LanguageFile& m_language;
  ViewerSession* m_session = nullptr;

  // The way the check thread reaches the dialog; closed first when the dialog goes.
  UiThreadGate m_gate;
  GateSessionObserver m_checkEvents;

  SettingsDialogLayout m_layout;
  std::unique_ptr<SettingsForm> m_form;
  std::unique_ptr<SettingsRecords> m_records;

  State m_state = State::kEditing;
  // Set by the first Cancel: a second one (EndRun while the first waits) does nothing.
  bool m_cancelling = false;
  // The channel count last reported by the server ("channel_count" when the dialog opened).
  uint32_t m_channelCount = 1;
};
