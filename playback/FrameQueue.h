// The hand-off point of the live stream between the network thread, which receives it, and the
// player's decoding thread, which decodes it. A queue belongs to one session (one connection to a
// server) and is lent to that session's player; tests and tools make queues of their own.
//
// A chunk is the value of one VideoStart or VideoNext element, byte for byte, and comes out of
// PopChunk or TakeChunk exactly as it went in, oldest first. Beside the chunks it keeps the stream
// description (the last SystemPacket), the stream-changed flag that a new picture size raises, and
// the last FrameValues and StreamValues, all as the agent client read them from their elements
// (wire/WireMessages.h). The queue keeps no record of the chunks: the stream dump (StreamDump.h) is
// written beside it, by the video sink that puts the chunks in. Every chunk stored, every
// description and every Clear is handed to the chunk tap when one is seated (ChunkTap.h: the
// viewer's recording), whatever happens to the chunk in the queue afterwards.
//
// Catching up (SetCatchUp, the viewer's queue): a live viewer shows what the camera sees now. By
// default every chunk waits its turn, however far behind the consumer falls (the probe and its
// recordings rely on that). A queue that catches up also finds where each picture (access unit)
// begins and which pictures are IDR pictures (AccessUnitScanner), and
//  - when more than kMaxWaitingPictures pictures wait as a chunk is taken, skips whole pictures up
//    to the newest IDR picture that waits: TakeChunk then hands out the chunk in which that
//    picture begins, with the offset of its first byte and the restart mark, and the decoder
//    starts anew there (an IDR picture needs no earlier one, so decoding stays exact);
//  - holds what waits to kMaxQueuedBytes: past it, it skips to the newest IDR picture waiting, and
//    with none, drops the waiting pictures from the oldest on; since the pictures after a dropped
//    one cannot be decoded without it, nothing more is handed out until the next IDR picture,
//    and only the picture being received is kept meanwhile.
// The pictures skipped are counted (SkippedPictures). While the consumer keeps up (at most
// kMaxWaitingPictures pictures wait) nothing is skipped and every picture is handed out in order.
//
// Threads: the network thread puts (PutStreamValues, PutFrameValues, PutChunk, PutSystemPacket);
// the decoding thread takes (PopChunk or TakeChunk, IsStreamChanged, GetSystemPacket,
// ClearStreamChanged); Clear comes from the UI thread, the session's connection thread and the
// decoding thread. Every operation may be called from any thread: one lock guards everything, held
// for the append of one chunk (and, when catching up, the search of its bytes for pictures), the
// copy of one chunk out, one SystemPacket update or one Clear.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "foundation/Condition.h"
#include "foundation/Lock.h"
#include "playback/AccessUnitScanner.h"
#include "playback/ChunkTap.h"
#include "playback/VideoChunk.h"
#include "wire/WireMessages.h"

class FrameQueue {
 public:
  // A queue that catches up skips to the newest waiting IDR picture once more pictures than this
  // wait.
  static constexpr size_t kMaxWaitingPictures = 2;
  // A queue that catches up holds at most this much: the waiting chunks' bytes, with
  // kChunkOverheadBytes for each chunk and kPictureStartBytes for each picture begun.
  static constexpr size_t kMaxQueuedBytes = size_t{16} << 20;
  static constexpr size_t kChunkOverheadBytes = 64;
  static constexpr size_t kPictureStartBytes = 32;

  // What TakeChunk hands out beside the chunk's bytes.
  struct TakenChunk {
    // The chunk's length and tag, as stored.
    int32_t length = 0;
    uint32_t tag = 0;
    // When it arrived (VideoChunk::arrivalNs): the player measures from there to the screen.
    int64_t arrivalNs = 0;
    // Where decoding goes on in the chunk: 0, or after a skip, the first byte of the IDR picture's
    // access unit that the skip landed on (its bytes before belong to pictures skipped).
    int32_t begin = 0;
    // Pictures were skipped before this chunk: the decoder goes on from `begin` as at the start of
    // a stream. What it holds of the stream before: when `wholeBefore`, only whole pictures, which
    // it may still decode and show (drain); otherwise the start of a picture whose rest was
    // skipped, which it drops with everything it holds.
    bool restart = false;
    bool wholeBefore = false;
  };

  // An empty queue that does not catch up.
  FrameQueue() = default;
  FrameQueue(const FrameQueue&) = delete;
  FrameQueue& operator=(const FrameQueue&) = delete;

  // StreamValues (97 or 98): stores them.
  void PutStreamValues(const wire::StreamValues& values) EXCLUDES(m_lock);
  // FrameValues (99): stores them; their tag goes with the chunks stored after them.
  void PutFrameValues(const wire::FrameValues& values) EXCLUDES(m_lock);
  // The value of a VideoStart (wire::kMarkVideoStart) or VideoNext (kMarkVideoNext): copies the
  // length bytes as one chunk tagged with the current tag and stamped with its arrival time (the
  // steady clock as the call begins). Returns whether the chunk was stored: a length outside
  // 0..wire::kMaxElementValueBytes, or no memory for the copy, stores nothing. The mark is the
  // sink's to keep (the dump's record); the queue does not use it.
  bool PutChunk(const uint8_t* bytes, int32_t length, uint8_t mark) EXCLUDES(m_lock);
  // SystemPacket (200): raises the stream-changed flag when the width or the height differs from
  // the stored description, then stores it.
  void PutSystemPacket(const wire::SystemPacketFields& description) EXCLUDES(m_lock);

  // Copies the stored description and returns true when one is present; false and nothing copied
  // otherwise.
  bool GetSystemPacket(wire::SystemPacketFields* destination) EXCLUDES(m_lock);
  bool IsStreamChanged() EXCLUDES(m_lock);
  void ClearStreamChanged() EXCLUDES(m_lock);

  // Takes the oldest chunk: copies its bytes to destination, sets *length and *tag, frees it and
  // returns 0. Returns -1 with the outputs untouched when the queue is empty. capacity must hold
  // the largest chunk, wire::kMaxElementValueBytes. For a queue that does not catch up: one that
  // does needs TakeChunk's begin and restart.
  int PopChunk(uint8_t* destination, int32_t capacity, int32_t* length, uint32_t* tag) EXCLUDES(m_lock);
  // The same for a queue that catches up (see above): first skips when too many pictures wait, then
  // takes the oldest chunk, copies all of its bytes to destination, fills *taken and returns 0.
  // Returns -1 with the outputs untouched when no chunk can be taken: none waits, or the queue
  // waits for an IDR picture after dropping pictures.
  int TakeChunk(uint8_t* destination, int32_t capacity, TakenChunk* taken) EXCLUDES(m_lock);

  // Drops every chunk, the description and both flags; the frame and stream values stay, and so
  // does the count of pictures skipped. The next chunk begins a new stream.
  void Clear() EXCLUDES(m_lock);

  // Whether the queue catches up with the stream (see above); off for a new queue. Switching it
  // forgets what the queue knew of the pictures waiting.
  void SetCatchUp(bool catchUp) EXCLUDES(m_lock);
  // The pictures skipped or dropped so far by catching up, over the queue's life. Any thread.
  uint64_t SkippedPictures() EXCLUDES(m_lock);

  // The observer that sees every chunk, description and Clear as they are stored, under the frame
  // queue lock (ChunkTap.h); null for none. Once this returns, no call reaches the tap seated
  // before, so its owner may destroy it then. The tap outlives its seat. Any thread.
  void SetChunkTap(ChunkTap* tap) EXCLUDES(m_lock);

  // The decoding thread's idle wait: returns as soon as a chunk can be taken (true), WakeWaiters
  // was called, or timeoutMs have passed (false unless a chunk came meanwhile). PutChunk wakes it.
  bool WaitForChunk(int32_t timeoutMs) EXCLUDES(m_lock);
  // Ends every WaitForChunk in progress at once. Any thread.
  void WakeWaiters() EXCLUDES(m_lock);

  // Observers for tests, benchmarks and tools.
  size_t ChunkCount() EXCLUDES(m_lock);
  // What waits, as it counts against kMaxQueuedBytes; and the pictures begun in it (known only
  // while the queue catches up).
  size_t QueuedBytes() EXCLUDES(m_lock);
  size_t WaitingPictures() EXCLUDES(m_lock);
  wire::FrameValues GetFrameValues() EXCLUDES(m_lock);
  wire::StreamValues GetStreamValues() EXCLUDES(m_lock);

 private:
  // A picture (access unit) that begins in a waiting chunk.
  struct PictureStart {
    AccessUnitScanner::Position at;
    bool idr = false;
  };

  bool CanTake() const REQUIRES(m_lock);
  size_t QueuedBytesLocked() const REQUIRES(m_lock);
  // The place of the first byte not yet handed out.
  AccessUnitScanner::Position ReadPosition() const REQUIRES(m_lock);
  void ScanForPictures(uint64_t sequence, const VideoChunk& chunk) REQUIRES(m_lock);
  void BoundAfterPut() REQUIRES(m_lock);
  void CatchUpBeforeTake() REQUIRES(m_lock);
  // The index of the newest IDR picture start, or -1; "ahead" leaves out one at the read position,
  // to which there is nothing to skip.
  int NewestIdr() const REQUIRES(m_lock);
  int NewestIdrAhead() const REQUIRES(m_lock);
  // Whether any byte other than zero waits before `limit` (or before the end, for none).
  bool NonZeroBefore(const AccessUnitScanner::Position* limit) const REQUIRES(m_lock);
  // Whether the consumer was handed part of a picture whose rest waits (and would be skipped).
  bool ConsumerInsidePicture() const REQUIRES(m_lock);
  void SkipTo(size_t pictureIndex) REQUIRES(m_lock);
  // Marks the next chunk handed out as a restart, telling whether the consumer holds only whole
  // pictures; called before anything is dropped.
  void MarkRestart() REQUIRES(m_lock);
  void DropPicturesBefore(uint64_t sequence) REQUIRES(m_lock);
  void DropAllPictures() REQUIRES(m_lock);
  // Takes the oldest chunk out of the list.
  VideoChunk DropHeadChunk() REQUIRES(m_lock);

  Lock m_lock;
  std::deque<VideoChunk> m_chunks GUARDED_BY(m_lock);
  wire::SystemPacketFields m_systemPacket GUARDED_BY(m_lock);
  bool m_systemPacketPresent GUARDED_BY(m_lock) = false;
  bool m_streamChanged GUARDED_BY(m_lock) = false;
  wire::FrameValues m_frameValues GUARDED_BY(m_lock);
  wire::StreamValues m_streamValues GUARDED_BY(m_lock);
  ChunkTap* m_tap GUARDED_BY(m_lock) = nullptr;
  uint64_t m_wakeups GUARDED_BY(m_lock) = 0;
  // The sequence number of the oldest waiting chunk (of the next one when none waits), and where
  // in it the next take begins.
  uint64_t m_headSequence GUARDED_BY(m_lock) = 0;
  int32_t m_headBegin GUARDED_BY(m_lock) = 0;
  size_t m_chunkBytes GUARDED_BY(m_lock) = 0;
  // Catching up.
  bool m_catchUp GUARDED_BY(m_lock) = false;
  AccessUnitScanner m_scanner GUARDED_BY(m_lock);
  std::vector<AccessUnitScanner::Event> m_events GUARDED_BY(m_lock);
  std::deque<PictureStart> m_pictureStarts GUARDED_BY(m_lock);  // oldest first, all waiting
  bool m_awaitingIdr GUARDED_BY(m_lock) = false;
  bool m_restartPending GUARDED_BY(m_lock) = false;
  bool m_wholeBeforeRestart GUARDED_BY(m_lock) = false;
  bool m_handedSinceRestart GUARDED_BY(m_lock) = false;
  uint64_t m_skippedPictures GUARDED_BY(m_lock) = 0;
  // Signalled, after the lock is left, by PutChunk and WakeWaiters.
  Condition m_changed;
};
