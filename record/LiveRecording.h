// The viewer's recording of the live stream into an MP4 file, written by a thread of its own so
// that neither the network thread nor the decoding thread ever waits for the disk.
//
// The recording sees the stream as the frame queue stores it (it is the queue's ChunkTap): every
// chunk, also those that the queue's catch-up skips for the screen. A chunk is copied into a
// bounded queue of the recording's own and written by the thread "record" through a
// StreamRecorder, which begins the file at the first IDR picture that comes after Start (with its
// SPS and PPS) and writes it under a temporary name beside its own (PendingFile).
//
//   idle --Start--> recording --Stop, the queue's Clear, a picture of another size,--> ending
//     ^                          the bound passed, a failed write                        |
//     +------------------------- the file finished or removed, EndHandler called <-------+
//
// How a recording ends, and what the end handler hears (Outcome::Result):
//   kSaved            Stop, or the stream ended (the queue was cleared: a channel change, a new
//                     connection), or the picture size changed (an MP4 file holds one size): what
//                     was queued is written, the file flushed to the disk and given its name
//   kFellBehind       the writer fell more than the bound behind the stream (a disk that cannot
//                     keep up): no chunk is taken from then on, the file is finished with what was
//                     queued before, and named, as for kSaved
//   kNothingRecorded  no IDR picture came before the end: the temporary file is removed
//   kFailed           the file could not be made or written (a full disk, a folder that cannot be
//                     written): the temporary file is removed, so nothing looks finished
// Memory stays bounded: what waits for the writer, with kChunkOverheadBytes a chunk, never passes
// the bound given at construction (kMaxQueuedBytes by default).
//
// Threads: Start, WaitUntilEnded and the destructor on the owner's thread (the UI thread); Stop,
// IsRecording and the ChunkTap calls on any thread. The end handler runs on the thread "record"
// and must not wait for the owner's thread (the shell posts it to its UI thread). Locks: the
// recording's own lock guards the state and the queue; it is taken under the frame queue lock (the
// ChunkTap calls) and never held while anything else is called.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "foundation/Condition.h"
#include "foundation/Lock.h"
#include "playback/ChunkTap.h"

class StreamRecorder;

class LiveRecording final : public ChunkTap {
 public:
  static constexpr size_t kMaxQueuedBytes = size_t{16} << 20;
  static constexpr size_t kChunkOverheadBytes = 64;

  struct Outcome {
    enum class Result { kSaved, kFellBehind, kNothingRecorded, kFailed };
    Result result = Result::kFailed;
    std::string path;      // the file's name (for kSaved and kFellBehind: where it now is)
    int64_t pictures = 0;  // in the file
    int errorNumber = 0;   // kFailed: the errno of the failed call, 0 when it was no system call's
    std::string message;   // kFailed and kNothingRecorded: one line saying why
  };
  using EndHandler = std::function<void(const Outcome& outcome)>;

  // The name of a recording started at a local time: "video-%04d%02d%02d_%02d%02d%02d.mp4".
  static std::string FileName(int year, int month, int day, int hour, int minute, int second);
  // <folder>/FileName of the local time of `start`; while a file of that name is there, the first
  // of "..._2.mp4", "..._3.mp4" ... that is not, so that a recording never replaces another.
  static std::string NewPath(const std::string& folder, std::time_t start);

  explicit LiveRecording(EndHandler onEnd, size_t maxQueuedBytes = kMaxQueuedBytes);
  // Stops a recording and waits until its file is finished.
  ~LiveRecording() override;
  LiveRecording(const LiveRecording&) = delete;
  LiveRecording& operator=(const LiveRecording&) = delete;

  // Owner's thread, while not recording (an ending recording is waited for first): creates the
  // temporary file beside path (a .mp4 name) and takes chunks from now on. False, with *failure
  // filled (kFailed), when the file cannot be made; the end handler is not called then.
  bool Start(const std::string& path, Outcome* failure) EXCLUDES(m_lock);
  // Any thread: takes no chunk from now on; the writer finishes the file and calls the end handler.
  // Nothing when not recording. Does not wait.
  void Stop() EXCLUDES(m_lock);
  // Owner's thread: returns once the writer of the last recording has ended (its end handler has
  // returned). At once when there is none.
  void WaitUntilEnded() EXCLUDES(m_lock);
  // Chunks are taken (Start came, and no end yet).
  bool IsRecording() EXCLUDES(m_lock);

  // The frame queue's calls (ChunkTap.h), under its lock.
  void OnChunk(const uint8_t* bytes, int32_t length, uint8_t mark) override EXCLUDES(m_lock);
  void OnStreamDescription(const wire::SystemPacketFields& description) override EXCLUDES(m_lock);
  void OnStreamCleared() override EXCLUDES(m_lock);

  // Test seam, set before Start: runs on the writer thread before each chunk is written.
  void SetBeforeWrite(std::function<void()> hook) { m_beforeWrite = std::move(hook); }

 private:
  enum class State { kIdle, kRecording, kEnding };
  struct Item {
    std::vector<uint8_t> bytes;
    bool streamStart = false;  // a VideoStart chunk
    int declaredFps = 0;       // the frame rate of the latest description when it came
  };

  void WriterLoop() EXCLUDES(m_lock);
  // The end of taking chunks, for the reason given, unless it ended already.
  void EndLocked(Outcome::Result reason) REQUIRES(m_lock);

  const EndHandler m_onEnd;
  const size_t m_maxQueuedBytes;

  Lock m_lock;
  Condition m_changed;  // the queue or the state changed
  // guarded by m_lock
  State m_state GUARDED_BY(m_lock) = State::kIdle;
  Outcome::Result m_endReason GUARDED_BY(m_lock) = Outcome::Result::kSaved;
  std::deque<Item> m_queue GUARDED_BY(m_lock);
  size_t m_queuedBytes GUARDED_BY(m_lock) = 0;  // queued and in the writer's hand
  int m_declaredFps GUARDED_BY(m_lock) = 0;     // kept while idle too: a recording starts mid-stream

  // Owner's thread; between Start and the join, the recorder is the writer thread's alone.
  std::thread m_writer;
  std::unique_ptr<StreamRecorder> m_recorder;
  std::function<void()> m_beforeWrite;
};
