/*
 * Records a live stream to a file on a thread of its own: OnChunk copies each chunk into a bounded
 * queue, and the writer thread feeds them to the StreamRecorder. m_lock guards the state, the
 * queue and its byte count; the recorder is used outside it, by the writer alone while that runs.
 * Start moves the state from kIdle to kRecording, the first reason to end moves it to kEnding, and
 * the writer returns it to kIdle. Chunks queued before the end are still written unless a write
 * fails.
 */
#include "record/LiveRecording.h"

#include <pthread.h>
#include <sys/stat.h>

#include <cassert>
#include <cstdio>
#include <utility>

#include "record/StreamRecorder.h"
#include "wire/WireMessages.h"

namespace {

bool Exists(const std::string& path) {
  // lstat does not follow links, so a dangling symbolic link also counts as a taken name.
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

}  // namespace

std::string LiveRecording::FileName(int year, int month, int day, int hour, int minute, int second) {
  char name[64];
  std::snprintf(name, sizeof name, "video-%04d%02d%02d_%02d%02d%02d.mp4", year, month, day, hour, minute, second);
  return name;
}

std::string LiveRecording::NewPath(const std::string& folder, std::time_t start) {
  std::tm local{};
  localtime_r(&start, &local);
  const std::string name =
      FileName(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  // Cuts the four characters of ".mp4" so that a number can go before the extension: a taken name
  // is followed by "_2.mp4", then "_3.mp4".
  const std::string stem = folder + "/" + name.substr(0, name.size() - 4);
  std::string path = stem + ".mp4";
  for (int n = 2; Exists(path); ++n) {
    path = stem + "_" + std::to_string(n) + ".mp4";
  }
  return path;
}

LiveRecording::LiveRecording(EndHandler onEnd, size_t maxQueuedBytes)
    : m_onEnd(std::move(onEnd)), m_maxQueuedBytes(maxQueuedBytes) {}

LiveRecording::~LiveRecording() {
  Stop();
  WaitUntilEnded();
}

bool LiveRecording::Start(const std::string& path, Outcome* failure) {
  // Blocks until the writer before has ended, as it still uses m_recorder; a recording under way
  // must therefore be stopped first.
  WaitUntilEnded();
  auto recorder = std::make_unique<StreamRecorder>();
  std::string error;
  if (!recorder->Open(path, &error)) {
    *failure = Outcome{};
    failure->result = Outcome::Result::kFailed;
    failure->path = path;
    failure->errorNumber = recorder->ErrorNumber();
    failure->message = error;
    return false;
  }
  m_recorder = std::move(recorder);
  {
    LockGuard guard(m_lock);
    assert(m_state == State::kIdle);
    m_state = State::kRecording;
    m_endReason = Outcome::Result::kSaved;
    m_queue.clear();
    m_queuedBytes = 0;
  }
  m_writer = std::thread([this] { WriterLoop(); });
  return true;
}

void LiveRecording::Stop() {
  {
    LockGuard guard(m_lock);
    EndLocked(Outcome::Result::kSaved);
  }
  m_changed.NotifyAll();
}

void LiveRecording::WaitUntilEnded() {
  // Not for the end handler: that runs on the writer thread, which cannot join itself.
  if (m_writer.joinable()) {
    m_writer.join();
  }
  m_recorder.reset();
}

bool LiveRecording::IsRecording() {
  LockGuard guard(m_lock);
  return m_state == State::kRecording;
}

void LiveRecording::EndLocked(Outcome::Result reason) {
  // The first reason stands: a Stop after kFellBehind does not turn the result into kSaved.
  if (m_state == State::kRecording) {
    m_state = State::kEnding;
    m_endReason = reason;
  }
}

void LiveRecording::OnChunk(const uint8_t* bytes, int32_t length, uint8_t mark) {
  {
    LockGuard guard(m_lock);
    if (m_state != State::kRecording || length < 0) {
      return;
    }
    const size_t cost = static_cast<size_t>(length) + kChunkOverheadBytes;
    if (m_queuedBytes + cost > m_maxQueuedBytes) {
      // The chunk that does not fit is dropped and later ones are refused, so the file ends here
      // instead of having a gap.
      EndLocked(Outcome::Result::kFellBehind);
    } else {
      Item item;
      item.bytes.assign(bytes, bytes + length);
      item.streamStart = mark == wire::kMarkVideoStart;
      // Kept with the chunk, since a new description may come while it waits.
      item.declaredFps = m_declaredFps;
      m_queue.push_back(std::move(item));
      m_queuedBytes += cost;
    }
  }
  m_changed.NotifyAll();
}

void LiveRecording::OnStreamDescription(const wire::SystemPacketFields& description) {
  LockGuard guard(m_lock);
  m_declaredFps = description.frameRate;
}

void LiveRecording::OnStreamCleared() {
  {
    LockGuard guard(m_lock);
    EndLocked(Outcome::Result::kSaved);
    m_declaredFps = 0;
  }
  m_changed.NotifyAll();
}

void LiveRecording::WriterLoop() {
  pthread_setname_np(pthread_self(), "record");
  StreamRecorder& recorder = *m_recorder;
  Outcome outcome;
  outcome.path = recorder.Path();
  bool failed = false;
  bool pushedAny = false;
  Outcome::Result reason = Outcome::Result::kSaved;
  for (;;) {
    Item item;
    {
      LockGuard guard(m_lock);
      while (m_queue.empty() && m_state == State::kRecording) {
        m_changed.Wait(m_lock);
      }
      // Empty here means the recording is ending and the queue is drained.
      if (m_queue.empty()) {
        reason = m_endReason;
        break;
      }
      item = std::move(m_queue.front());
      m_queue.pop_front();
    }
    if (m_beforeWrite) {
      m_beforeWrite();
    }
    // A VideoStart chunk begins a new stream: what came whole of the one before is kept.
    if (item.streamStart && pushedAny) {
      recorder.StartStream();
    }
    recorder.SetDeclaredFrameRate(item.declaredFps);
    const bool written = recorder.PushChunk(item.bytes.data(), static_cast<int32_t>(item.bytes.size()));
    pushedAny = true;
    {
      LockGuard guard(m_lock);
      // Subtracted only after the write, so the chunk in hand still counts towards the bound.
      m_queuedBytes -= item.bytes.size() + kChunkOverheadBytes;
      if (!written) {
        // Nothing more can go into this file: what waits is dropped.
        EndLocked(Outcome::Result::kFailed);
        m_queue.clear();
        m_queuedBytes = 0;
        // Needed besides EndLocked, which changes nothing if the recording was already ending.
        failed = true;
      } else if (recorder.SizeChanged()) {
        // The recorder took nothing of the new size; the file ends before it.
        EndLocked(Outcome::Result::kSaved);
      }
    }
    if (failed) {
      break;
    }
  }

  std::string error;
  if (failed || !recorder.Finish(&error)) {
    outcome.errorNumber = recorder.ErrorNumber();
    outcome.message = failed ? recorder.Error() : error;
    // A failed Finish without pictures or a system error means that nothing was recorded, not that
    // writing failed.
    outcome.result = !failed && recorder.Pictures() == 0 && outcome.errorNumber == 0 ? Outcome::Result::kNothingRecorded
                                                                                     : Outcome::Result::kFailed;
  } else {
    outcome.result = reason == Outcome::Result::kFellBehind ? Outcome::Result::kFellBehind : Outcome::Result::kSaved;
  }
  outcome.pictures = outcome.result == Outcome::Result::kFailed ? 0 : recorder.Pictures();
  {
    LockGuard guard(m_lock);
    m_state = State::kIdle;
    m_queue.clear();
    m_queuedBytes = 0;
  }
  if (m_onEnd) {
    // Called without the lock and after the return to kIdle, so the handler may call IsRecording.
    m_onEnd(outcome);
  }
}
