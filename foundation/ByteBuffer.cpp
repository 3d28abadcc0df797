/*
 * Keeps bytes in one zero-filled heap block, appended at the end and read through a separate
 * cursor. Appending, assigning and growing keep m_free equal to m_capacity - m_length - 1, so one
 * byte beyond the content stays spare. Reads check the cursor against m_length and record a
 * failure in the overrun flag, which stays set until Rewind.
 */
#include "foundation/ByteBuffer.h"

#include <cassert>
#include <cstring>

namespace {

uint8_t* AllocateZeroed(int32_t n) {
  return new uint8_t[static_cast<size_t>(n)]();
}

}  // namespace

ByteBuffer::ByteBuffer(int32_t reserve) {
  if (reserve > 0) {
    m_capacity = reserve + 1;
    m_data = AllocateZeroed(m_capacity);
    m_free = reserve;
  }
}

ByteBuffer::ByteBuffer(const void* bytes, int32_t n) {
  Assign(bytes, n);
}

ByteBuffer::~ByteBuffer() {
  delete[] m_data;
}

int ByteBuffer::Append(const void* bytes, int32_t n) {
  assert(n >= 0);
  if (n < 0) {
    return kOk;
  }
  if (n < m_free) {
    if (n > 0) {
      std::memcpy(m_data + m_length, bytes, static_cast<size_t>(n));
    }
    m_free -= n;
    m_length += n;
    return kOk;
  }
  // With capacity 5, length 0 and 4 free, appending 4 bytes gives 2 * (5 + 4 + 1) = 20, leaving 15
  // free.
  const int32_t capacity = 2 * (m_capacity + n + 1);
  uint8_t* data = AllocateZeroed(capacity);
  if (m_data != nullptr) {
    std::memcpy(data, m_data, static_cast<size_t>(m_capacity));
  }
  // The new bytes are copied before the old storage goes, so they may come from this buffer.
  if (n > 0) {
    std::memcpy(data + m_length, bytes, static_cast<size_t>(n));
  }
  delete[] m_data;
  m_data = data;
  m_capacity = capacity;
  m_free = capacity - n - m_length - 1;
  m_length += n;
  return kOk;
}

void ByteBuffer::Assign(const void* bytes, int32_t n) {
  assert(n >= 0);
  if (n < 0) {
    n = 0;
  }
  // Filled before the old block is deleted, so bytes may point into this buffer.
  uint8_t* data = AllocateZeroed(n + 1);
  if (n > 0) {
    std::memcpy(data, bytes, static_cast<size_t>(n));
  }
  delete[] m_data;
  m_data = data;
  m_capacity = n + 1;
  m_length = n;
  m_free = 0;
}

void ByteBuffer::Wipe() {
  if (m_data != nullptr) {
    // Covers the capacity, not just the length, so bytes beyond the current content are cleared
    // too.
    explicit_bzero(m_data, static_cast<size_t>(m_capacity));
  }
}

void ByteBuffer::Release() {
  delete[] m_data;
  m_data = nullptr;
  m_capacity = 0;
  m_free = 0;
  m_length = 0;
}

int ByteBuffer::Read(void* destination, int32_t n) {
  const uint8_t* bytes = nullptr;
  const int result = ReadInPlace(&bytes, n);
  if (result == kOk && n > 0) {
    std::memcpy(destination, bytes, static_cast<size_t>(n));
  }
  return result;
}

int ByteBuffer::ReadInPlace(const uint8_t** bytes, int32_t n) {
  // Compared in 64 bits so that no n, however large, wraps the test.
  if (n < 0 || static_cast<int64_t>(m_readPosition) + n > m_length) {
    m_overrun = true;
    return kNotEnoughData;
  }
  *bytes = m_data + m_readPosition;
  m_readPosition += n;
  return kOk;
}

void ByteBuffer::Skip(int32_t n) {
  int64_t position = static_cast<int64_t>(m_readPosition) + n;
  // At position 8 of 10, skipping 5 stops at 10 and does not set the overrun flag.
  if (position > m_length) {
    position = m_length;
  }
  if (position < 0) {
    position = 0;
  }
  m_readPosition = static_cast<int32_t>(position);
}
