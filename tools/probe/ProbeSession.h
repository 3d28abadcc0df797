// One run of corvina-probe: the live data source as its one agent connection and the probe itself
// as the observer of its events. It logs in, waits for the outcome, then for the given
// seconds makes the timed channel and PTZ requests, takes every chunk out of the frame queue (so
// the stream dump is written as in the viewer) and prints one line per event:
//
//   <status text>                          every status text, as the main window shows it
//   link-down                              every lost link the viewer would answer with a reconnect
//   server-info: company=<id> channels=<n> once the login was accepted
//   stream: fps=<n> size=<w>x<h> bitrate=<n>kb   every new stream description in the queue
//   chunks: <n> bytes: <m>                 at the end, what was taken out of the queue
//
// A refused login puts the login-failure text on the error stream (where the viewer shows its
// message), and so does the reason of a failed run. Status texts arrive on the network thread, everything else on the
// thread of Run; lines are never interleaved.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Lock.h"
#include "platform/StringTable.h"
#include "playback/FrameQueue.h"
#include "playback/StreamDump.h"
#include "session/SessionObserver.h"
#include "tools/probe/ProbeOptions.h"
#include "wire/WireMessages.h"

enum ProbeExit : int {
  kProbeOk = 0,
  kProbeBadCommandLine = 1,
  kProbeConnectionFailed = 2,
  kProbeLoginRefused = 3,
  kProbeNoAnswer = 4,
  kProbeNoStream = 5,
  kProbeNoLanguageFile = 6,
  kProbeRecordFailed = 7,      // --record or --convert-dump wrote no file
  kProbeSettingsNotSaved = 8,  // --save-settings: another company, or the settings could not be stored
};

// Sees the stream as the probe takes it out of the frame queue. Called on the thread of Run.
class ProbeStreamObserver {
 public:
  virtual ~ProbeStreamObserver() = default;
  // A new stream description (the last SystemPacket), before the chunks that follow it.
  virtual void OnStreamDescription(const wire::SystemPacketFields& /*description*/) {}
  // The frame queue was emptied for a channel switch: the chunks that follow begin a new stream.
  virtual void OnStreamRestart() {}
  // One chunk, in arrival order; the bytes are valid during the call.
  virtual void OnChunk(const uint8_t* bytes, int32_t length, uint32_t tag) = 0;
  // The run is over; nothing more comes.
  virtual void OnEnd() {}
};

class ProbeSession final : public SessionObserver {
 public:
  // password: the single-byte text read from standard input. strings: the language file in use.
  // out and err: where the event lines and the failure lines go.
  ProbeSession(ProbeOptions options, std::string password, const StringTable& strings, FILE* out, FILE* err);
  ~ProbeSession() override;

  // Borrowed; must outlive Run. Before Run.
  void AddObserver(ProbeStreamObserver* observer) { m_observers.push_back(observer); }

  // The whole run; returns a ProbeExit status. documentsFolder: where the stream dump goes.
  int Run(const std::string& documentsFolder);
  // Ends the run early, as if its time were up (before the login's outcome: as if no answer
  // came). Any thread, and a signal handler: it only sets an atomic flag.
  void RequestStop() { m_stopRequested.store(true); }
  // After Run: the server information block of an accepted login; nothing when none came.
  const std::optional<wire::ServerInfoBlock>& AcceptedServerInfo() const { return m_acceptedInfo; }

  // SessionObserver, on the network thread: the status texts and lost links as event lines; a
  // refused login's text on the error stream.
  void OnStatusText(std::u16string text) override;
  void OnLinkDown() override;
  void OnLoginRefused() override;

 private:
  class DataSource;

  // Takes what the frame queue holds: prints new stream descriptions, counts the chunks, until the
  // queue is empty or, when bounded, for at most one turn's budget.
  enum class DrainLimit { kUntilEmpty, kOneTurn };
  void Drain(DrainLimit limit = DrainLimit::kUntilEmpty);
  // The parts of Run, in their order. Connect opens the connection with the options' login;
  // AwaitLogin waits for its outcome: kProbeOk once the server information came, else the exit
  // status with its reason. RunUntilEnd makes the timed requests and drains the queue until the run's
  // time is up (or RequestStop); Finish closes, drains what is left and returns the exit status.
  void Connect(DataSource& source);
  int AwaitLogin(DataSource& source, std::string* reason);
  void PrintServerInfo(DataSource& source);
  void RunUntilEnd(DataSource& source);
  // A channel switch as the main window makes it, a PTZ press as the pad makes it.
  void SwitchChannel(DataSource& source, uint8_t channel);
  void PressPtz(DataSource& source, uint8_t command);
  int Finish(DataSource& source);
  // Closes the connection; the statuses of this close are no events.
  void EndConnection(DataSource& source);

  void PrintLine(FILE* stream, const std::string& line);
  void Fail(const std::string& reason);

  const ProbeOptions m_options;
  std::string m_password;
  const StringTable& m_strings;
  FILE* const m_out;
  FILE* const m_err;
  std::vector<ProbeStreamObserver*> m_observers;

  Lock m_outputLock;
  // Set while the probe closes its own connection: the statuses of that close are no events.
  std::atomic<bool> m_quiet{false};
  std::atomic<bool> m_stopRequested{false};
  static_assert(std::atomic<bool>::is_always_lock_free, "RequestStop is called from signal handlers");

  // The run's own queue, which never skips, and its stream dump (both locked on their own).
  FrameQueue m_queue;
  StreamDump m_dump;

  // thread of Run only
  std::vector<uint8_t> m_chunkBuffer;
  bool m_described = false;       // the current stream's description was printed
  bool m_anyDescription = false;  // some stream description arrived during the run
  wire::SystemPacketFields m_lastDescription;
  uint64_t m_chunks = 0;
  uint64_t m_bytes = 0;
  std::optional<wire::ServerInfoBlock> m_acceptedInfo;
};
