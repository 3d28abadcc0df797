// One camera channel of the server: its synthetic camera (or its place in the looped source file)
// and the thread that makes its access units, once for every subscriber that watches it (agent
// sessions and, on channel 0, the clients of the raw stream).
//
// The thread starts with the first subscriber and lives until Stop. While nobody watches, it sleeps
// and holds no encoder ("channel C: encoder stopped"); the next subscriber starts a fresh encoder
// ("channel C: encoder started") with the frame counter back at 0.
//
// A new subscriber starts with an IDR: with the test picture the next picture is encoded as one;
// with a source file the subscriber first gets the units from the latest IDR on (the current group
// of pictures), at once, and then the live ones.
//
// Threads: Subscribe, Unsubscribe and Ptz come from session threads (Subscribe for a raw client
// from the accept thread), CurrentFrame from any thread, Stop from the server's controlling thread.
// Lock order: the channel's lock is taken before a subscriber's (access units are handed over under
// it), never the other way round.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "foundation/Condition.h"
#include "foundation/Lock.h"
#include "tools/agent-sim/AccessUnit.h"
#include "tools/agent-sim/AgentSim.h"
#include "tools/agent-sim/StreamSubscriber.h"
#include "tools/agent-sim/TestPicture.h"

namespace agentsim {

class AnnexBFile;
class EventLog;
class SendLog;

class Channel {
 public:
  // file: the source file to loop, or null for the test picture; must outlive the channel, as must
  // options and log. sendLog: told when the encoder starts (its counters start again at 0), or null.
  Channel(int index, const Options& options, const AnnexBFile* file, EventLog& log, SendLog* sendLog = nullptr);
  ~Channel();  // Stop()s
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;

  // Adds a subscriber to the watchers (unless it has already ended) and starts the thread when it
  // is not running yet. The subscriber must not hold its own lock.
  void Subscribe(const std::shared_ptr<StreamSubscriber>& subscriber) EXCLUDES(m_lock);
  // Removes a subscriber; nothing happens when it does not watch. After the call the channel hands
  // it nothing more.
  void Unsubscribe(const StreamSubscriber* subscriber) EXCLUDES(m_lock);
  // A PTZ command for this channel's camera from a session: 0 stops, 5 to 14 move until the next
  // command (any other command stops too).
  void Ptz(int command, int session) EXCLUDES(m_lock);
  // The command that moves the camera now and the session that sent it; command 0 (and session 0)
  // while the camera stands still.
  struct Movement {
    int command = 0;
    int session = 0;
  };
  Movement CameraMovement() const EXCLUDES(m_lock);
  // See Server::CurrentFrame.
  int64_t CurrentFrame() const { return m_currentFrame.load(); }

  // Ends the thread and waits for it; drops every subscriber. Idempotent.
  void Stop() EXCLUDES(m_lock);

 private:
  struct Producer;
  // What a tick hands the producer: the camera after its step, and whether the unit must be an IDR.
  struct Tick {
    CameraState camera;
    bool forceIdr = false;
  };

  // channel thread
  void Run();
  // One running turn, from the first subscriber until the channel stops or nobody watches any
  // more: opens the producer, makes and hands over a unit per tick, and ends with the counter at
  // -1. False when the encoder failed.
  bool RunActive() EXCLUDES(m_lock);
  // Opens the encoder and the test picture, or finds the source file's first IDR; false, logged,
  // when the encoder does not open.
  bool OpenProducer(Producer* producer);
  // A unit per tick, paced at the frame rate; true when the channel stopped or nobody watches,
  // false when the encoder failed.
  bool Produce(Producer& producer) EXCLUDES(m_lock);
  // Waits until next (or until the channel stops or nobody watches: false) and steps the camera.
  bool WaitForTick(std::chrono::steady_clock::time_point next, Tick* tick) EXCLUDES(m_lock);
  // The next unit of the source file, or the test picture drawn and encoded; null, logged, when
  // the encoder failed.
  AccessUnitPtr MakeUnit(Producer& producer, const Tick& tick, int64_t counter);
  // Publishes the counter and hands the unit to every subscriber; a subscriber that lost units
  // asks for an IDR.
  void Publish(int64_t counter, const AccessUnitPtr& unit) EXCLUDES(m_lock);
  void ClearGroupOfPictures() EXCLUDES(m_lock);
  // An event line of this channel ("channel C: ...").
  void Log(const std::string& text) const;

  const int m_index;
  const Options& m_options;
  const AnnexBFile* const m_file;
  EventLog& m_log;
  SendLog* const m_sendLog;

  mutable Lock m_lock;
  Condition m_wake;
  std::vector<std::shared_ptr<StreamSubscriber>> m_subscribers GUARDED_BY(m_lock);
  bool m_idrRequested GUARDED_BY(m_lock) = false;
  CameraState m_camera GUARDED_BY(m_lock);
  int m_cameraSession GUARDED_BY(m_lock) = 0;                       // the session whose command moves the camera
  std::vector<AccessUnitPtr> m_groupOfPictures GUARDED_BY(m_lock);  // file source: since the last IDR
  bool m_threadStarted GUARDED_BY(m_lock) = false;

  // atomic
  std::atomic<bool> m_stop{false};
  std::atomic<int64_t> m_currentFrame{-1};

  // Started under m_lock by Subscribe, joined by Stop.
  std::thread m_thread;
};

}  // namespace agentsim
