/*
 * Passes chunks through a deque whose front has the number m_headSequence, so a position stays
 * valid while chunks come and go. When catching up, PutChunk scans the new chunk for picture
 * starts and then enforces the byte limit, while TakeChunk skips first and pops afterwards. Both
 * skip through SkipTo; the limit's last resort is DropAllPictures, after which CanTake holds
 * chunks back until an IDR picture is found or the state is reset. MarkRestart records what the
 * consumer holds for the next take, and has to run before chunks are dropped because it reads the
 * waiting bytes.
 */
#include "playback/FrameQueue.h"

#include <algorithm>
#include <cassert>
#include <chrono>
#include <cstring>
#include <new>
#include <utility>

#include "playback/StreamStatistics.h"

void FrameQueue::PutStreamValues(const wire::StreamValues& values) {
  LockGuard guard(m_lock);
  m_streamValues = values;
}

void FrameQueue::PutFrameValues(const wire::FrameValues& values) {
  LockGuard guard(m_lock);
  m_frameValues = values;
}

bool FrameQueue::PutChunk(const uint8_t* bytes, int32_t length, uint8_t mark) {
  if (length < 0 || length > wire::kMaxElementValueBytes) {
    return false;
  }
  VideoChunk chunk;
  chunk.arrivalNs = SteadyNowNs();
  chunk.length = length;
  if (length > 0) {
    // Copied before the lock is taken. Out of memory: the chunk is dropped.
    chunk.bytes.reset(new (std::nothrow) uint8_t[static_cast<size_t>(length)]);
    if (chunk.bytes == nullptr) {
      return false;
    }
    std::memcpy(chunk.bytes.get(), bytes, static_cast<size_t>(length));
  }
  {
    LockGuard guard(m_lock);
    chunk.tag = m_frameValues.Tag();
    // The tap runs before the move into the deque, which would leave chunk.bytes null.
    if (m_tap != nullptr) {
      m_tap->OnChunk(chunk.bytes.get(), chunk.length, mark);
    }
    const uint64_t sequence = m_headSequence + m_chunks.size();
    m_chunkBytes += static_cast<size_t>(chunk.length) + kChunkOverheadBytes;
    m_chunks.push_back(std::move(chunk));
    if (m_catchUp) {
      ScanForPictures(sequence, m_chunks.back());
      BoundAfterPut();
    }
  }
  m_changed.NotifyAll();
  return true;
}

void FrameQueue::PutSystemPacket(const wire::SystemPacketFields& description) {
  LockGuard guard(m_lock);
  if (description.width != m_systemPacket.width || description.height != m_systemPacket.height) {
    m_streamChanged = true;
  }
  m_systemPacketPresent = true;
  m_systemPacket = description;
  if (m_tap != nullptr) {
    m_tap->OnStreamDescription(description);
  }
}

bool FrameQueue::GetSystemPacket(wire::SystemPacketFields* destination) {
  LockGuard guard(m_lock);
  if (!m_systemPacketPresent) {
    return false;
  }
  *destination = m_systemPacket;
  return true;
}

bool FrameQueue::IsStreamChanged() {
  LockGuard guard(m_lock);
  return m_streamChanged;
}

void FrameQueue::ClearStreamChanged() {
  LockGuard guard(m_lock);
  m_streamChanged = false;
}

int FrameQueue::PopChunk(uint8_t* destination, int32_t capacity, int32_t* length, uint32_t* tag) {
  TakenChunk taken;
  if (TakeChunk(destination, capacity, &taken) != 0) {
    return -1;
  }
  *length = taken.length;
  *tag = taken.tag;
  return 0;
}

int FrameQueue::TakeChunk(uint8_t* destination, int32_t capacity, TakenChunk* taken) {
  assert(capacity >= wire::kMaxElementValueBytes);
  (void)capacity;
  VideoChunk chunk;
  {
    LockGuard guard(m_lock);
    if (m_catchUp) {
      CatchUpBeforeTake();
    }
    if (!CanTake()) {
      return -1;
    }
    taken->begin = m_headBegin;
    taken->restart = m_restartPending;
    taken->wholeBefore = m_restartPending && m_wholeBeforeRestart;
    m_restartPending = false;
    m_handedSinceRestart = true;
    // The whole chunk leaves, so every picture that begins in it stops waiting, even when several
    // do. This has to precede DropHeadChunk, which moves m_headSequence on to the next chunk.
    while (!m_pictureStarts.empty() && m_pictureStarts.front().at.chunk == m_headSequence) {
      m_pictureStarts.pop_front();  // handed out: no longer waiting
    }
    chunk = DropHeadChunk();
    if (chunk.length > 0) {
      std::memcpy(destination, chunk.bytes.get(), static_cast<size_t>(chunk.length));
    }
  }
  taken->length = chunk.length;
  taken->tag = chunk.tag;
  taken->arrivalNs = chunk.arrivalNs;
  // The chunk's storage is freed here, outside the lock.
  return 0;
}

void FrameQueue::Clear() {
  std::deque<VideoChunk> dropped;
  {
    LockGuard guard(m_lock);
    m_streamChanged = false;
    m_systemPacketPresent = false;
    m_systemPacket = wire::SystemPacketFields();
    // Numbers go on rather than restart, so a position from before the Clear cannot name a chunk
    // of the new stream. With head 10 and 4 chunks waiting, the next chunk is 14.
    m_headSequence += m_chunks.size();
    m_headBegin = 0;
    m_chunkBytes = 0;
    dropped.swap(m_chunks);
    m_scanner.Reset();
    m_pictureStarts.clear();
    m_awaitingIdr = false;
    m_restartPending = false;
    m_handedSinceRestart = false;
    if (m_tap != nullptr) {
      m_tap->OnStreamCleared();
    }
  }
  // The dropped chunks are freed outside the lock.
}

void FrameQueue::SetCatchUp(bool catchUp) {
  LockGuard guard(m_lock);
  if (catchUp == m_catchUp) {
    return;
  }
  m_catchUp = catchUp;
  // What waits now was not searched for pictures: the search begins with the next chunk.
  m_scanner.Reset();
  m_pictureStarts.clear();
  m_awaitingIdr = false;
}

uint64_t FrameQueue::SkippedPictures() {
  LockGuard guard(m_lock);
  return m_skippedPictures;
}

void FrameQueue::SetChunkTap(ChunkTap* tap) {
  LockGuard guard(m_lock);
  m_tap = tap;
}

bool FrameQueue::WaitForChunk(int32_t timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  LockGuard guard(m_lock);
  const uint64_t wakeups = m_wakeups;
  // A notification alone is not enough: a chunk put while the queue awaits an IDR picture notifies
  // too, yet cannot be taken. m_wakeups is compared with its value at entry, so a WakeWaiters from
  // before the call is not remembered.
  while (!CanTake() && m_wakeups == wakeups) {
    // Leaves and re-enters m_lock, which the guard holds.
    if (!m_changed.WaitUntil(m_lock, deadline)) {
      break;
    }
  }
  return CanTake();
}

void FrameQueue::WakeWaiters() {
  {
    LockGuard guard(m_lock);
    ++m_wakeups;
  }
  m_changed.NotifyAll();
}

size_t FrameQueue::ChunkCount() {
  LockGuard guard(m_lock);
  return m_chunks.size();
}

size_t FrameQueue::QueuedBytes() {
  LockGuard guard(m_lock);
  return QueuedBytesLocked();
}

size_t FrameQueue::WaitingPictures() {
  LockGuard guard(m_lock);
  return m_pictureStarts.size();
}

wire::FrameValues FrameQueue::GetFrameValues() {
  LockGuard guard(m_lock);
  return m_frameValues;
}

wire::StreamValues FrameQueue::GetStreamValues() {
  LockGuard guard(m_lock);
  return m_streamValues;
}

// Catching up. Every function below runs under m_lock.

bool FrameQueue::CanTake() const {
  return !m_chunks.empty() && !(m_catchUp && m_awaitingIdr);
}

size_t FrameQueue::QueuedBytesLocked() const {
  // A 1000-byte chunk in which one picture begins counts 1000 + 64 + 32 = 1096 bytes, and even an
  // empty chunk counts 64.
  return m_chunkBytes + m_pictureStarts.size() * kPictureStartBytes;
}

AccessUnitScanner::Position FrameQueue::ReadPosition() const {
  return AccessUnitScanner::Position{m_headSequence, m_headBegin};
}

void FrameQueue::ScanForPictures(uint64_t sequence, const VideoChunk& chunk) {
  m_events.clear();
  m_scanner.Scan(sequence, chunk.bytes.get(), chunk.length, &m_events);
  for (const AccessUnitScanner::Event& event : m_events) {
    if (event.kind == AccessUnitScanner::Event::Kind::kUnitStart) {
      // A picture whose first bytes were already handed out (or dropped) does not wait.
      if (event.at.chunk >= m_headSequence) {
        m_pictureStarts.push_back(PictureStart{event.at, false});
      }
    } else if (!m_pictureStarts.empty() && m_pictureStarts.back().at == event.at) {
      // The IDR slice may arrive chunks after its unit's start, behind an SPS and a PPS, but that
      // start is still the newest. If it was already handed out, nothing matches and the picture
      // is no target for a skip.
      m_pictureStarts.back().idr = true;
    }
  }
}

void FrameQueue::BoundAfterPut() {
  if (m_awaitingIdr) {
    const int idr = NewestIdr();
    if (idr >= 0) {
      SkipTo(static_cast<size_t>(idr));
      m_awaitingIdr = false;
    } else {
      // Only the picture being received may turn out to be the IDR picture waited for; with none
      // begun, the newest chunk may end in the start code of one.
      DropPicturesBefore(m_pictureStarts.empty() ? m_headSequence + m_chunks.size() - 1
                                                 : m_pictureStarts.back().at.chunk);
    }
  }
  if (QueuedBytesLocked() <= kMaxQueuedBytes) {
    return;
  }
  // A skip lets decoding go on, so it is tried before dropping. It may free too little when the
  // newest IDR picture lies far back, and then only the newest chunk is kept.
  const int idr = NewestIdrAhead();
  if (idr >= 0) {
    SkipTo(static_cast<size_t>(idr));
  }
  if (QueuedBytesLocked() > kMaxQueuedBytes) {
    DropAllPictures();
  }
}

void FrameQueue::CatchUpBeforeTake() {
  if (m_awaitingIdr || m_pictureStarts.size() <= kMaxWaitingPictures) {
    return;
  }
  const int idr = NewestIdrAhead();
  if (idr >= 0) {
    SkipTo(static_cast<size_t>(idr));
  }
}

int FrameQueue::NewestIdr() const {
  for (size_t i = m_pictureStarts.size(); i > 0; --i) {
    if (m_pictureStarts[i - 1].idr) {
      return static_cast<int>(i - 1);
    }
  }
  return -1;
}

int FrameQueue::NewestIdrAhead() const {
  const int idr = NewestIdr();
  // The scanner places a unit at its 3-byte start code, so with a 4-byte code 00 00 00 01 one zero
  // byte waits ahead of the picture. Such zeros are no picture data, and skipping them would force
  // a needless restart.
  if (idr == 0 && !NonZeroBefore(&m_pictureStarts.front().at)) {
    return -1;  // it is next anyway
  }
  return idr;
}

bool FrameQueue::NonZeroBefore(const AccessUnitScanner::Position* limit) const {
  uint64_t sequence = m_headSequence;
  int32_t from = m_headBegin;
  for (const VideoChunk& chunk : m_chunks) {
    if (limit != nullptr && sequence > limit->chunk) {
      return false;
    }
    // With the head at 10 and a limit at chunk 12, offset 5, this reads chunk 10 from m_headBegin,
    // all of 11 and bytes 0 to 4 of 12, stopping at the first nonzero byte.
    const int32_t end = limit != nullptr && sequence == limit->chunk ? std::min(limit->offset, chunk.length)
                                                                     : chunk.length;
    for (int32_t i = from; i < end; ++i) {
      if (chunk.bytes[static_cast<size_t>(i)] != 0) {
        return true;
      }
    }
    ++sequence;
    from = 0;
  }
  return false;
}

bool FrameQueue::ConsumerInsidePicture() const {
  // Nonzero bytes ahead of the first waiting start are the rest of a picture whose beginning was
  // handed out. With nothing handed out since the last restart, they continue no picture the
  // consumer is still decoding.
  return m_handedSinceRestart && NonZeroBefore(m_pictureStarts.empty() ? nullptr : &m_pictureStarts.front().at);
}

void FrameQueue::MarkRestart() {
  const bool inside = ConsumerInsidePicture();
  if (inside) {
    ++m_skippedPictures;  // it never gets the rest of that picture
  }
  // Several skips can come before one take. The first verdict stands, because m_handedSinceRestart
  // is false after it and a second call would find the consumer outside a picture.
  if (!m_restartPending) {
    m_restartPending = true;
    m_wholeBeforeRestart = !inside;
  }
  m_handedSinceRestart = false;
}

void FrameQueue::SkipTo(size_t pictureIndex) {
  const AccessUnitScanner::Position landing = m_pictureStarts[pictureIndex].at;
  MarkRestart();
  m_skippedPictures += pictureIndex;
  m_pictureStarts.erase(m_pictureStarts.begin(), m_pictureStarts.begin() + static_cast<std::ptrdiff_t>(pictureIndex));
  while (m_headSequence < landing.chunk) {
    DropHeadChunk();
  }
  // Set after the loop, since DropHeadChunk zeroes it.
  m_headBegin = landing.offset;
}

void FrameQueue::DropPicturesBefore(uint64_t sequence) {
  while (!m_pictureStarts.empty() && m_pictureStarts.front().at.chunk < sequence) {
    m_pictureStarts.pop_front();
    ++m_skippedPictures;
  }
  while (m_headSequence < sequence && !m_chunks.empty()) {
    DropHeadChunk();
  }
}

void FrameQueue::DropAllPictures() {
  MarkRestart();
  // The newest chunk stays: the picture begun in it, or a start code cut at its end, may be the
  // IDR picture that is waited for from now on.
  DropPicturesBefore(m_headSequence + m_chunks.size() - 1);
  m_headBegin = 0;
  m_awaitingIdr = true;
}

VideoChunk FrameQueue::DropHeadChunk() {
  // The caller makes sure that a chunk waits, and removes its entries from m_pictureStarts itself.
  // The returned chunk owns the bytes, which lets TakeChunk free them after leaving the lock.
  VideoChunk chunk = std::move(m_chunks.front());
  m_chunks.pop_front();
  m_chunkBytes -= static_cast<size_t>(chunk.length) + kChunkOverheadBytes;
  ++m_headSequence;
  m_headBegin = 0;
  return chunk;
}
