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

Channel::Channel(int index, const Options& options, const AnnexBFile* file, EventLog& log,
                 SendLog* sendLog)
    : m_index(index), m_options(options), m_file(file), m_log(log), m_sendLog(sendLog) {}

Channel::~Channel() { Stop(); }

void Channel::Subscribe(const std::shared_ptr<StreamSubscriber>& subscriber) {
  {
    LockGuard guard(m_lock);
    if (m_stop.load() || subscriber->Ended()) {
      return;
    }
    if (std::find(m_subscribers.begin(), m_subscribers.end(), subscriber) == m_subscribers.end()) {
      m_subscribers.push_back(subscriber);
    }
    if (m_file != nullptr) {
      // The current group of pictures, so the subscriber starts at its IDR at once.
      for (const AccessUnitPtr& unit : m_groupOfPictures) {
        subscriber->Deliver(m_index, unit);
      }
    } else {
      m_idrRequested = true;
    }
    if (!m_threadStarted) {
      m_threadStarted = true;
      m_thread = std::thread([this] {
        const std::string name = "sim-chan-" + std::to_string(m_index);
        pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
        Run();
      });
    }
  }
  m_wake.notify_all();
}

void Channel::Unsubscribe(const StreamSubscriber* subscriber) {
  LockGuard guard(m_lock);
  m_subscribers.erase(std::remove_if(m_subscribers.begin(), m_subscribers.end(),
                                     [subscriber](const std::shared_ptr<StreamSubscriber>& s) {
                                       return s.get() == subscriber;
                                     }),
                      m_subscribers.end());
}

void Channel::Ptz(int command) {
  LockGuard guard(m_lock);
  m_camera.command = command;
}

void Channel::Stop() {
  {
    LockGuard guard(m_lock);
    m_stop.store(true);
    m_subscribers.clear();
  }
  m_wake.notify_all();
  if (m_thread.joinable()) {
    m_thread.join();
  }
}

void Channel::Run() {
  while (!m_stop.load()) {
    {
      LockGuard guard(m_lock);
      while (!m_stop.load() && m_subscribers.empty()) {
        m_wake.wait(m_lock);
      }
    }
    if (m_stop.load()) {
      break;
    }
    if (!RunActive()) {
      // The encoder failed: nobody is served. It is tried again with the next subscriber.
      LockGuard guard(m_lock);
      m_subscribers.clear();
    }
  }
}

bool Channel::RunActive() {
  const std::string name = "channel " + std::to_string(m_index) + ": ";
  const int fps = m_options.fps;
  std::unique_ptr<H264Encoder> encoder;
  std::unique_ptr<TestPicture> picture;
  if (m_file == nullptr) {
    encoder = std::make_unique<H264Encoder>();
    std::string error;
    const int64_t bitRate = static_cast<int64_t>(m_options.bitrateKbps) * 1024;
    if (!encoder->Open(m_options.width, m_options.height, fps, bitRate, m_options.gop, &error)) {
      m_log.Add(name + "encoder failed: " + error);
      return false;
    }
    picture = std::make_unique<TestPicture>(m_options.width, m_options.height);
  }
  if (m_sendLog != nullptr) {
    m_sendLog->StartRun();
  }
  m_log.Add(name + "encoder started");

  const auto interval = std::chrono::nanoseconds(1000000000LL / fps);
  auto next = Clock::now();
  int64_t counter = 0;
  size_t fileIndex = m_file != nullptr ? m_file->FirstIdr() : 0;
  {
    LockGuard guard(m_lock);
    m_groupOfPictures.clear();
  }
  bool ok = true;
  while (true) {
    bool forceIdr = false;
    CameraState camera;
    {
      LockGuard guard(m_lock);
      while (!m_stop.load() && !m_subscribers.empty() && Clock::now() < next) {
        m_wake.wait_until(m_lock, next);
      }
      if (m_stop.load() || m_subscribers.empty()) {
        break;
      }
      m_camera.Step(fps);
      camera = m_camera;
      forceIdr = m_idrRequested;
      m_idrRequested = false;
    }

    AccessUnitPtr unit;
    if (m_file != nullptr) {
      const auto& units = m_file->Units();
      unit = units[fileIndex];
      fileIndex = fileIndex + 1 < units.size() ? fileIndex + 1 : m_file->FirstIdr();
    } else {
      picture->Draw(m_index, counter, camera);
      const uint8_t* planes[3] = {picture->Plane(0), picture->Plane(1), picture->Plane(2)};
      const int strides[3] = {picture->Stride(0), picture->Stride(1), picture->Stride(2)};
      unit = encoder->Encode(planes, strides, counter, forceIdr || counter == 0);
      if (!unit) {
        m_log.Add(name + "encoder failed on frame " + std::to_string(counter));
        ok = false;
        break;
      }
    }

    // The counter is published before the unit goes out, so that whoever has received a unit
    // finds it (or a later one) in CurrentFrame.
    m_currentFrame.store(counter);
    {
      LockGuard guard(m_lock);
      if (m_file != nullptr) {
        if (unit->idr) {
          m_groupOfPictures.clear();
        }
        m_groupOfPictures.push_back(unit);
      }
      for (const std::shared_ptr<StreamSubscriber>& subscriber : m_subscribers) {
        if (subscriber->Deliver(m_index, unit) == StreamSubscriber::Delivery::kWantsIdr) {
          m_idrRequested = true;
        }
      }
    }
    ++counter;
    next += interval;
    // A channel that fell far behind (a loaded machine) starts pacing again from now instead of
    // sending a burst to catch up.
    const auto now = Clock::now();
    if (now - next > std::chrono::seconds(1)) {
      next = now;
    }
  }
  m_currentFrame.store(-1);
  {
    LockGuard guard(m_lock);
    m_groupOfPictures.clear();
  }
  m_log.Add(name + "encoder stopped");
  return ok;
}

}  // namespace agentsim
