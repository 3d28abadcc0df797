// The hand-off point of the live stream between the network thread, which receives it, and the
// player's decoding thread, which decodes it. One process-wide queue (Instance); tests and tools
// may make queues of their own.
//
// The queue does no parsing of the video: a chunk is the value of one VideoStart or VideoNext
// element, byte for byte, and comes out of PopChunk exactly as it went in, oldest first. Beside the
// chunks it keeps the stream description (the last SystemPacket), the stream-changed flag that a
// new picture size raises, and the last FrameValues and StreamValues, all as the agent client read
// them from their elements (wire/WireMessages.h). Every chunk stored is also appended to the stream
// dump (StreamDump.h) in the documents folder.
//
// Threads: the network thread puts (PutStreamValues, PutFrameValues, PutChunk, PutSystemPacket);
// the decoding thread takes (PopChunk, IsStreamChanged, GetSystemPacket, ClearStreamChanged); Clear
// comes from the UI thread, the connection threads and the decoding thread. Every operation may be
// called from any thread: one lock guards everything, held for the append of one chunk with its
// dump record, the copy of one chunk out, one SystemPacket update or one Clear.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

#include "foundation/Condition.h"
#include "foundation/Lock.h"
#include "playback/StreamDump.h"
#include "playback/VideoChunk.h"
#include "wire/WireMessages.h"

class FrameQueue {
 public:
  // The process-wide queue, made on the first call (safe when first calls race) and kept until the
  // process ends, when its remaining chunks are freed. It dumps nothing until SetDocumentsFolder
  // gives it the documents folder.
  static FrameQueue& Instance();

  // A queue of its own, empty, dumping into documentsFolder (empty: no dump).
  explicit FrameQueue(std::string documentsFolder = std::string());
  FrameQueue(const FrameQueue&) = delete;
  FrameQueue& operator=(const FrameQueue&) = delete;

  // Where the stream dump is written from now on. The shell sets the user's documents folder once at
  // start. Any thread.
  void SetDocumentsFolder(std::string folder) EXCLUDES(m_lock);
  std::string DumpFilePath() EXCLUDES(m_lock);

  // StreamValues (97 or 98): stores them.
  void PutStreamValues(const wire::StreamValues& values) EXCLUDES(m_lock);
  // FrameValues (99): stores them; their tag goes with the chunks stored after them.
  void PutFrameValues(const wire::FrameValues& values) EXCLUDES(m_lock);
  // The value of a VideoStart (wire::kMarkVideoStart) or VideoNext (kMarkVideoNext): copies the
  // length bytes as one chunk tagged with the current tag, and appends its dump record. Returns
  // whether the chunk was stored: a length outside 0..wire::kMaxElementValueBytes, or no memory for
  // the copy, stores nothing, neither queued nor dumped.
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
  // the largest chunk, wire::kMaxElementValueBytes.
  int PopChunk(uint8_t* destination, int32_t capacity, int32_t* length, uint32_t* tag) EXCLUDES(m_lock);

  // Drops every chunk, the description and both flags; the frame and stream values stay.
  void Clear() EXCLUDES(m_lock);

  // The decoding thread's idle wait: returns as soon as a chunk is waiting (true), WakeWaiters was
  // called, or timeoutMs have passed (false unless a chunk came meanwhile). PutChunk wakes it.
  bool WaitForChunk(int32_t timeoutMs) EXCLUDES(m_lock);
  // Ends every WaitForChunk in progress at once. Any thread.
  void WakeWaiters() EXCLUDES(m_lock);

  // Observers for tests, benchmarks and tools.
  size_t ChunkCount() EXCLUDES(m_lock);
  wire::FrameValues GetFrameValues() EXCLUDES(m_lock);
  wire::StreamValues GetStreamValues() EXCLUDES(m_lock);

 private:
  Lock m_lock;
  // guarded by m_lock
  std::deque<VideoChunk> m_chunks GUARDED_BY(m_lock);
  wire::SystemPacketFields m_systemPacket GUARDED_BY(m_lock);
  bool m_systemPacketPresent GUARDED_BY(m_lock) = false;
  bool m_streamChanged GUARDED_BY(m_lock) = false;
  wire::FrameValues m_frameValues GUARDED_BY(m_lock);
  wire::StreamValues m_streamValues GUARDED_BY(m_lock);
  StreamDump m_dump GUARDED_BY(m_lock);
  uint64_t m_wakeups GUARDED_BY(m_lock) = 0;
  // Signalled, after the lock is left, by PutChunk and WakeWaiters.
  Condition m_changed;
};
