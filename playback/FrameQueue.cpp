/*
 * Passes chunks from PutChunk to PopChunk through one locked deque, with the stream's latest
 * values kept beside it. A chunk takes its tag from the frame values stored at that moment, so
 * these must be put before the chunks they describe. WaitForChunk only reports that a chunk is
 * there and takes nothing; another thread may pop or clear it first, so PopChunk can still return
 * -1. Large copies going in and the freeing of storage happen outside the lock, to keep the other
 * threads' waits short.
 */
#include "playback/FrameQueue.h"

#include <cassert>
#include <chrono>
#include <cstring>
#include <new>
#include <utility>

FrameQueue& FrameQueue::Instance() {
  // Never destroyed before exit; a function-local static is made once even when first calls race.
  static FrameQueue queue;
  return queue;
}

FrameQueue::FrameQueue(std::string documentsFolder) : m_dump(std::move(documentsFolder)) {}

void FrameQueue::SetDocumentsFolder(std::string folder) {
  LockGuard guard(m_lock);
  m_dump.SetDocumentsFolder(std::move(folder));
}

std::string FrameQueue::DumpFilePath() {
  LockGuard guard(m_lock);
  return m_dump.FilePath();
}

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
  chunk.length = length;
  // A length of 0 is valid: the chunk is queued and dumped with a null buffer.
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
    // Fixed here for good: frame values that arrive later don't change the tag of a chunk already
    // queued.
    chunk.tag = m_frameValues.Tag();
    // Appending under the same lock as the push keeps the dump in queue order when several threads
    // put chunks.
    m_dump.Append(chunk.bytes.get(), chunk.length, mark);
    m_chunks.push_back(std::move(chunk));
  }
  m_changed.NotifyAll();
  return true;
}

void FrameQueue::PutSystemPacket(const wire::SystemPacketFields& description) {
  LockGuard guard(m_lock);
  // After Clear the comparison is with a default-constructed description, not with the size of the
  // previous stream.
  if (description.width != m_systemPacket.width || description.height != m_systemPacket.height) {
    m_streamChanged = true;
  }
  m_systemPacketPresent = true;
  m_systemPacket = description;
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
  assert(capacity >= wire::kMaxElementValueBytes);
  (void)capacity;
  VideoChunk chunk;
  {
    LockGuard guard(m_lock);
    if (m_chunks.empty()) {
      return -1;
    }
    chunk = std::move(m_chunks.front());
    m_chunks.pop_front();
    // An empty chunk has no buffer to copy from.
    if (chunk.length > 0) {
      std::memcpy(destination, chunk.bytes.get(), static_cast<size_t>(chunk.length));
    }
  }
  *length = chunk.length;
  *tag = chunk.tag;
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
    // Swapping only exchanges the contents, so the lock is held briefly however many chunks are
    // queued.
    dropped.swap(m_chunks);
  }
  // The dropped chunks are freed outside the lock.
}

bool FrameQueue::WaitForChunk(int32_t timeoutMs) {
  // One fixed deadline for the whole wait: waking early with nothing queued doesn't start the
  // timeout again.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  LockGuard guard(m_lock);
  // WakeWaiters is noticed as a change from this number, so one call releases every current waiter
  // and no flag has to be reset. A call made before this point is not remembered and doesn't
  // shorten the wait.
  const uint64_t wakeups = m_wakeups;
  while (m_chunks.empty() && m_wakeups == wakeups) {
    // Leaves and re-enters m_lock, which the guard holds.
    if (!m_changed.WaitUntil(m_lock, deadline)) {
      break;
    }
  }
  // The queue decides the result, not the reason for waking: a chunk that arrives just as the time
  // runs out still gives true.
  return !m_chunks.empty();
}

void FrameQueue::WakeWaiters() {
  {
    LockGuard guard(m_lock);
    // Changed under the lock, so a waiter can't test the old number and then sleep through the
    // notification.
    ++m_wakeups;
  }
  m_changed.NotifyAll();
}

size_t FrameQueue::ChunkCount() {
  LockGuard guard(m_lock);
  return m_chunks.size();
}

wire::FrameValues FrameQueue::GetFrameValues() {
  LockGuard guard(m_lock);
  return m_frameValues;
}

wire::StreamValues FrameQueue::GetStreamValues() {
  LockGuard guard(m_lock);
  return m_streamValues;
}
