#include "playback/FrameQueue.h"

#include <cassert>
#include <chrono>
#include <cstring>
#include <new>
#include <utility>

#include "wire/WireMessages.h"

namespace {

constexpr int32_t kWidthOffset = 12;
constexpr int32_t kHeightOffset = 14;

}  // namespace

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

void FrameQueue::PutStreamValues(ByteBuffer& packet) {
  uint32_t values[2] = {};
  if (packet.Read(values, sizeof values) != ByteBuffer::kOk) {
    return;
  }
  LockGuard guard(m_lock);
  std::memcpy(m_streamValues, values, sizeof values);
}

void FrameQueue::PutFrameValues(ByteBuffer& packet) {
  uint32_t values[3] = {};
  if (packet.Read(values, sizeof values) != ByteBuffer::kOk) {
    return;
  }
  LockGuard guard(m_lock);
  std::memcpy(m_frameValues, values, sizeof values);
}

bool FrameQueue::PutChunk(int32_t length, ByteBuffer& packet, uint8_t mark) {
  if (length < 0 || length > wire::kMaxElementValueBytes) {
    return false;
  }
  VideoChunk chunk;
  chunk.length = length;
  if (length > 0) {
    // The bytes are read before the lock is taken. Out of memory: the chunk is dropped like an
    // unreadable one, and the reader is moved past it so that the packet walk stays in step.
    chunk.bytes.reset(new (std::nothrow) uint8_t[static_cast<size_t>(length)]);
    if (chunk.bytes == nullptr) {
      packet.Skip(length);
      return false;
    }
    if (packet.Read(chunk.bytes.get(), length) != ByteBuffer::kOk) {
      return false;
    }
  }
  {
    LockGuard guard(m_lock);
    chunk.tag = m_frameValues[2];
    m_dump.Append(chunk.bytes.get(), chunk.length, mark);
    m_chunks.push_back(std::move(chunk));
  }
  m_changed.notify_all();
  return true;
}

void FrameQueue::PutSystemPacket(const uint8_t record[kSystemPacketBytes]) {
  LockGuard guard(m_lock);
  if (wire::GetU16(record + kWidthOffset) != wire::GetU16(m_systemPacket + kWidthOffset) ||
      wire::GetU16(record + kHeightOffset) != wire::GetU16(m_systemPacket + kHeightOffset)) {
    m_streamChanged = true;
  }
  m_systemPacketPresent = true;
  std::memcpy(m_systemPacket, record, kSystemPacketBytes);
}

bool FrameQueue::GetSystemPacket(uint8_t destination[kSystemPacketBytes]) {
  LockGuard guard(m_lock);
  if (!m_systemPacketPresent) {
    return false;
  }
  std::memcpy(destination, m_systemPacket, kSystemPacketBytes);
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
    std::memset(m_systemPacket, 0, sizeof m_systemPacket);
    dropped.swap(m_chunks);
  }
  // The dropped chunks are freed outside the lock.
}

bool FrameQueue::WaitForChunk(int32_t timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  LockGuard guard(m_lock);
  const uint64_t wakeups = m_wakeups;
  while (m_chunks.empty() && m_wakeups == wakeups) {
    // Leaves and re-enters m_lock, which the guard holds.
    if (m_changed.wait_until(m_lock, deadline) == std::cv_status::timeout) {
      break;
    }
  }
  return !m_chunks.empty();
}

void FrameQueue::WakeWaiters() {
  {
    LockGuard guard(m_lock);
    ++m_wakeups;
  }
  m_changed.notify_all();
}

size_t FrameQueue::ChunkCount() {
  LockGuard guard(m_lock);
  return m_chunks.size();
}

void FrameQueue::GetFrameValues(uint32_t values[3]) {
  LockGuard guard(m_lock);
  std::memcpy(values, m_frameValues, sizeof m_frameValues);
}

void FrameQueue::GetStreamValues(uint32_t values[2]) {
  LockGuard guard(m_lock);
  std::memcpy(values, m_streamValues, sizeof m_streamValues);
}
