/*
 * Makes the access units of one channel on a thread of its own and hands each one to the current
 * subscribers. Subscribe adds a watcher and starts the thread; Run then sleeps until somebody
 * watches, and RunActive opens a producer and lets Produce repeat wait, make and publish until the
 * watchers are gone, the channel stops or the encoder fails. The lock guards the subscriber list,
 * the camera and the IDR request that session threads share with the channel thread. Drawing and
 * encoding run outside it, so a slow picture does not hold up a session.
 */
#include "tools/agent-sim/Channel.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "tools/agent-sim/AnnexBFile.h"
#include "tools/agent-sim/EventLog.h"
#include "tools/agent-sim/H264Encoder.h"
#include "tools/agent-sim/SendLog.h"

namespace agentsim {

namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

Channel::Channel(int index, const Options& options, const AnnexBFile* file, EventLog& log, SendLog* sendLog)
    : m_index(index), m_options(options), m_file(file), m_log(log), m_sendLog(sendLog) {}

Channel::~Channel() {
  Stop();
}

void Channel::Subscribe(const std::shared_ptr<StreamSubscriber>& subscriber) {
  {
    LockGuard guard(m_lock);
    // Stop sets the flag under this same lock, so a late Subscribe can't start a thread after Stop
    // has looked for one to join.
    if (m_stop.load() || subscriber->Ended()) {
      return;
    }
    // A second entry for the same subscriber would hand it each unit twice.
    if (std::find(m_subscribers.begin(), m_subscribers.end(), subscriber) == m_subscribers.end()) {
      m_subscribers.push_back(subscriber);
    }
    // Publish also delivers under this lock, so no live unit can slip in between or go missing
    // while the group is handed over.
    if (m_file != nullptr) {
      // The current group of pictures, so the subscriber starts at its IDR at once.
      for (const AccessUnitPtr& unit : m_groupOfPictures) {
        subscriber->Deliver(m_index, unit);
      }
    } else {
      // Taken up by the next WaitForTick, which passes it to the encoder as forceIdr.
      m_idrRequested = true;
    }
    if (!m_threadStarted) {
      m_threadStarted = true;
      m_thread = std::thread([this] {
        const std::string name = "sim-chan-" + std::to_string(m_index);
        // Linux refuses thread names longer than 15 characters, hence the cut.
        pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
        Run();
      });
    }
  }
  m_wake.NotifyAll();
}

void Channel::Unsubscribe(const StreamSubscriber* subscriber) {
  LockGuard guard(m_lock);
  // No wake-up is needed: a running turn finds the list empty at its next tick, about one frame
  // interval later at most.
  m_subscribers.erase(
      std::remove_if(m_subscribers.begin(), m_subscribers.end(),
                     [subscriber](const std::shared_ptr<StreamSubscriber>& s) { return s.get() == subscriber; }),
      m_subscribers.end());
}

void Channel::Ptz(int command, int session) {
  LockGuard guard(m_lock);
  // Only stored here; WaitForTick moves the camera. The last command wins, whichever session sent
  // it.
  m_camera.command = command;
  m_cameraSession = session;
}

Channel::Movement Channel::CameraMovement() const {
  LockGuard guard(m_lock);
  if (!IsMovementCommand(m_camera.command)) {
    return {};
  }
  return {m_camera.command, m_cameraSession};
}

void Channel::Stop() {
  {
    LockGuard guard(m_lock);
    m_stop.store(true);
    m_subscribers.clear();
  }
  // The lock is released first, because the channel thread needs it to leave its wait; joining
  // while holding it would deadlock.
  m_wake.NotifyAll();
  if (m_thread.joinable()) {
    m_thread.join();
  }
}

void Channel::Run() {
  while (!m_stop.load()) {
    {
      LockGuard guard(m_lock);
      while (!m_stop.load() && m_subscribers.empty()) {
        m_wake.Wait(m_lock);
      }
    }
    if (m_stop.load()) {
      break;
    }
    if (!RunActive()) {
      // The encoder failed: nobody is served. It is tried again with the next subscriber.
      LockGuard guard(m_lock);
      // With the list left as it was, Run would find watchers at once and retry the failing
      // encoder without a pause.
      m_subscribers.clear();
    }
  }
}

// What a running turn makes its access units with: the encoder and the test picture it draws, or
// its place in the source file.
struct Channel::Producer {
  std::unique_ptr<H264Encoder> encoder;
  std::unique_ptr<TestPicture> picture;
  size_t fileIndex = 0;
};

bool Channel::RunActive() {
  Producer producer;
  if (!OpenProducer(&producer)) {
    return false;
  }
  // Told before the first unit goes out, since the counter starts at 0 again in this turn.
  if (m_sendLog != nullptr) {
    m_sendLog->StartRun();
  }
  Log("encoder started");
  ClearGroupOfPictures();
  const bool ok = Produce(producer);
  m_currentFrame.store(-1);
  ClearGroupOfPictures();
  Log("encoder stopped");
  return ok;
}

bool Channel::OpenProducer(Producer* producer) {
  if (m_file != nullptr) {
    producer->fileIndex = m_file->FirstIdr();
    return true;
  }
  producer->encoder = std::make_unique<H264Encoder>();
  std::string error;
  const int64_t bitRate = static_cast<int64_t>(m_options.bitrateKbps) * 1024;
  if (!producer->encoder->Open(m_options.width, m_options.height, m_options.fps, bitRate, m_options.gop, &error)) {
    Log("encoder failed: " + error);
    return false;
  }
  producer->picture = std::make_unique<TestPicture>(m_options.width, m_options.height, m_options.channelBand);
  return true;
}

bool Channel::Produce(Producer& producer) {
  // At 25 frames per second this is 40,000,000 ns.
  const auto interval = std::chrono::nanoseconds(1000000000LL / m_options.fps);
  auto next = Clock::now();
  for (int64_t counter = 0;; ++counter) {
    Tick tick;
    if (!WaitForTick(next, &tick)) {
      return true;
    }
    // A stalled encoder keeps its subscribers and its pace but makes and sends nothing.
    const bool stalled = m_index == m_options.stallChannel && counter >= m_options.stallAfterFrames;
    // True for a single counter value, so the event is logged once. With stallAfterFrames 3,
    // frames 0 to 2 go out and counter 3 logs it.
    if (stalled && counter == m_options.stallAfterFrames) {
      Log("stalled");
    }
    if (!stalled) {
      const AccessUnitPtr unit = MakeUnit(producer, tick, counter);
      if (!unit) {
        return false;
      }
      Publish(counter, unit);
    }
    // Added to the planned time, not to now, so the time spent encoding does not add up to a
    // slower rate.
    next += interval;
    // A channel that fell far behind (a loaded machine) starts pacing again from now instead of
    // sending a burst to catch up.
    const auto now = Clock::now();
    if (now - next > std::chrono::seconds(1)) {
      next = now;
    }
  }
}

bool Channel::WaitForTick(Clock::time_point next, Tick* tick) {
  LockGuard guard(m_lock);
  while (!m_stop.load() && !m_subscribers.empty() && Clock::now() < next) {
    m_wake.WaitUntil(m_lock, next);
  }
  if (m_stop.load() || m_subscribers.empty()) {
    return false;
  }
  m_camera.Step(m_options.fps);
  // A copy, so that MakeUnit can draw without the lock while Ptz changes the original.
  tick->camera = m_camera;
  tick->forceIdr = m_idrRequested;
  // Requests that came since the last tick are answered together by one IDR.
  m_idrRequested = false;
  return true;
}

AccessUnitPtr Channel::MakeUnit(Producer& producer, const Tick& tick, int64_t counter) {
  if (m_file != nullptr) {
    const auto& units = m_file->Units();
    const AccessUnitPtr unit = units[producer.fileIndex];
    // Wraps to the first IDR and not to index 0, since units ahead of it can't start a decoder.
    producer.fileIndex = producer.fileIndex + 1 < units.size() ? producer.fileIndex + 1 : m_file->FirstIdr();
    return unit;
  }
  TestPicture& picture = *producer.picture;
  picture.Draw(m_index, counter, tick.camera);
  const uint8_t* planes[3] = {picture.Plane(0), picture.Plane(1), picture.Plane(2)};
  const int strides[3] = {picture.Stride(0), picture.Stride(1), picture.Stride(2)};
  AccessUnitPtr unit = producer.encoder->Encode(planes, strides, counter, tick.forceIdr || counter == 0);
  if (!unit) {
    Log("encoder failed on frame " + std::to_string(counter));
  }
  return unit;
}

void Channel::Publish(int64_t counter, const AccessUnitPtr& unit) {
  // The counter is published before the unit goes out, so that whoever has received a unit
  // finds it (or a later one) in CurrentFrame.
  m_currentFrame.store(counter);
  LockGuard guard(m_lock);
  if (m_file != nullptr) {
    if (unit->idr) {
      // Dropping the old group at each IDR keeps the list starting with one, which Subscribe
      // relies on.
      m_groupOfPictures.clear();
    }
    m_groupOfPictures.push_back(unit);
  }
  for (const std::shared_ptr<StreamSubscriber>& subscriber : m_subscribers) {
    if (subscriber->Deliver(m_index, unit) == StreamSubscriber::Delivery::kWantsIdr) {
      // Acts on the next encoded picture; with a source file MakeUnit ignores it, and the
      // subscriber waits for the file's next IDR.
      m_idrRequested = true;
    }
  }
}

void Channel::ClearGroupOfPictures() {
  LockGuard guard(m_lock);
  m_groupOfPictures.clear();
}

void Channel::Log(const std::string& text) const {
  m_log.Add("channel " + std::to_string(m_index) + ": " + text);
}

}  // namespace agentsim
